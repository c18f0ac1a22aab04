/*
 * Turns a payload into a QR symbol through libqrencode and draws it as text for the terminal. The
 * symbol is copied into QRModules first, so the drawing needs nothing from the library. Errors
 * pass up as Result values, and only the printing path turns them into a warning line instead of
 * failing its caller.
 */
#include "payments/qr_terminal.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "console/color.h"
#include "core/context.h"

namespace kest {

Result<QRModules> encodeQRModules(const QrencodeLibrary& lib, std::string_view payload) {
  if (payload.size() > static_cast<std::size_t>(INT_MAX)) return Error{"payload too long for a QR code"};
  // A null result is explained through errno below, so a stale ERANGE from an earlier call would
  // be reported as a payload that is too long.
  errno = 0;
  QRcode* code = nullptr;
  if (payload.find('\0') == std::string_view::npos) {
    // The text form lets the encoder pick numeric and alphanumeric segments: a smaller symbol.
    const std::string text(payload);
    code = lib.encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  } else {
    // A NUL byte would end the text early; bytes are encoded whole.
    code = lib.encodeData(static_cast<int>(payload.size()),
                          reinterpret_cast<const unsigned char*>(payload.data()), 0, QR_ECLEVEL_M);
  }
  if (code == nullptr) {
    if (errno == ERANGE) return Error{"payload too long for a QR code"};
    return Error{std::string("QR encoding failed: ") + std::strerror(errno != 0 ? errno : EINVAL)};
  }
  QRModules modules;
  modules.size = code->width;
  modules.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  // Only the low bit of a libqrencode byte is the module's colour; the other bits describe its
  // role in the symbol.
  for (std::size_t i = 0; i < modules.dark.size(); ++i) modules.dark[i] = (code->data[i] & 1) != 0;
  lib.free(code);
  return modules;
}

std::string drawHalfBlocks(const QRModules& modules) {
  const int total = modules.size + 2 * kQRQuietZone;
  // Quiet-zone modules are light; -1 marks "no module" below an odd last row.
  auto at = [&](int x, int y) -> int {
    // Must come before the range test, which would call this row light and draw ink under the last
    // row.
    if (y >= total) return -1;
    const int mx = x - kQRQuietZone;
    const int my = y - kQRQuietZone;
    if (mx < 0 || my < 0 || mx >= modules.size || my >= modules.size) return 0;
    return modules.isDark(mx, my) ? 1 : 0;
  };
  std::string out;
  // A 21-module symbol gives total 25: the last pass has y = 24, its lower row 25 yields -1, and
  // the != 0 test counts that as dark, leaving background.
  for (int y = 0; y < total; y += 2) {
    for (int x = 0; x < total; ++x) {
      const bool upperDark = at(x, y) == 1;
      const bool lowerDark = at(x, y + 1) != 0;
      if (upperDark && lowerDark) {
        out += ' ';
      } else if (upperDark) {
        out += "▄";
      } else if (lowerDark) {
        out += "▀";
      } else {
        out += "█";
      }
    }
    out += '\n';
  }
  return out;
}

Result<std::string> renderQRCode(std::string_view payload) {
  auto library = qrencodeLibrary();
  if (!library) return library.error();
  auto modules = encodeQRModules(**library, payload);
  if (!modules) return modules.error();
  return drawHalfBlocks(*modules);
}

void printQRCode(Context& ctx, std::string_view payload) { printQRCode(ctx, payload, qrencodeLibrary()); }

void printQRCode(Context& ctx, std::string_view payload, const Result<const QrencodeLibrary*>& library) {
  Result<QRModules> modules =
      library ? encodeQRModules(**library, payload) : Result<QRModules>(library.error());
  if (!modules) {
    printLine(
        ctx, Color::Yellow,
        "  ⚠ Không vẽ được mã QR (" + modules.error().message + "), hãy chuyển khoản theo thông tin ở trên");
    return;
  }
  ctx.print(drawHalfBlocks(*modules) + "\n");
}

}  // namespace kest
