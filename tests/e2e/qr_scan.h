// Reads a QR code back from its half-block drawing with a real decoder (zbarimg), so tests
// can check that what the tool draws scans to the payload it meant.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kest::testing {

// The module rows of a drawing ('1' dark, '0' light), two per text line; the lower half of an
// odd last line, which is no module, is dropped. Nothing when the text is no square drawing.
std::optional<std::vector<std::string>> modulesFromDrawing(const std::string& drawing);

// The drawing that follows `heading` in a command's output, up to the empty line after it.
std::string drawingAfter(const std::string& output, const std::string& heading);

// The path of zbarimg on the system's PATH, or empty.
std::string zbarimgPath();

// Decodes the modules with zbarimg (scaled up, with a white border, as a PBM image written in
// `dir`); the decoded bytes, or an error text starting with "zbarimg:".
std::string decodeModules(const std::vector<std::string>& rows, const std::string& dir);

}  // namespace kest::testing
