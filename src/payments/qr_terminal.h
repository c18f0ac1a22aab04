// A QR code drawn on the terminal with half-block characters, two module rows per line.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "payments/qrencode_library.h"

namespace kest {

struct Context;

// The modules of one QR symbol, without a quiet zone.
struct QRModules {
  int size = 0;
  std::vector<bool> dark;  // row by row, size * size

  bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// Light modules drawn around the symbol.
inline constexpr int kQRQuietZone = 2;

// Encodes the payload at error-correction level M (the smallest version that holds it).
Result<QRModules> encodeQRModules(const QrencodeLibrary& lib, std::string_view payload);

// The drawing, one text line per two module rows, quiet zone included: a dark module is the
// terminal's background and a light one block ink (" " both dark, "█" both light, "▄" upper
// dark, "▀" lower dark). Below an odd last row there is no module: that half stays background.
std::string drawHalfBlocks(const QRModules& modules);

// The drawing of the payload, with the process-wide library.
Result<std::string> renderQRCode(std::string_view payload);

// Prints the drawing and an empty line; when the code cannot be drawn, one warning line.
void printQRCode(Context& ctx, std::string_view payload);
// Same with a given library (or the error of loading one).
void printQRCode(Context& ctx, std::string_view payload, const Result<const QrencodeLibrary*>& library);

}  // namespace kest
