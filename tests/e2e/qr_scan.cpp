/*
 * Reads a terminal QR drawing back into a grid of modules and has zbarimg decode it. The text
 * after a heading is cut out of the program's output, unpacked into square rows of '1' (dark) and
 * '0' (light), then painted as a bitmap in a caller-supplied directory and scanned. Callers look
 * for zbarimg first, since decoding runs whatever path that search returns.
 */
#include "qr_scan.h"

#include <unistd.h>

#include <fstream>

#include "run_binary.h"
#include "util/utf8.h"

namespace kest::testing {

std::optional<std::vector<std::string>> modulesFromDrawing(const std::string& drawing) {
  std::vector<std::string> rows;
  std::size_t width = 0;
  for (std::size_t at = 0, end; at < drawing.size(); at = end + 1) {
    end = drawing.find('\n', at);
    if (end == std::string::npos) end = drawing.size();
    std::string upper, lower;
    auto cell = [&](char up, char down) {
      upper += up;
      lower += down;
    };
    for (std::size_t pos = at; pos < end;) {
      const Rune rune = decodeRune(drawing, pos);
      // Block characters take three bytes in UTF-8, so width is counted in runes, not bytes.
      pos += rune.size;
      switch (rune.value) {
        // Ink is light and the bare background dark, so a space means two dark modules, one above
        // the other.
        case U' ':
          cell('1', '1');
          break;
        case U'█':
          cell('0', '0');
          break;
        case U'▄':
          cell('1', '0');
          break;
        case U'▀':
          cell('0', '1');
          break;
        default:
          return std::nullopt;
      }
    }
    if (rows.empty()) width = upper.size();
    if (upper.size() != width || width == 0) return std::nullopt;
    rows.push_back(upper);
    rows.push_back(lower);
  }
  // Each text line holds two module rows, so an odd-sized symbol leaves a spare half line: 25
  // modules take 13 lines, giving 26 rows, and the last is dropped.
  if (rows.size() == width + 1) rows.pop_back();
  if (rows.size() != width) return std::nullopt;
  return rows;
}

std::string drawingAfter(const std::string& output, const std::string& heading) {
  const std::size_t start = output.find(heading);
  if (start == std::string::npos) return "";
  const std::size_t from = start + heading.size();
  const std::size_t end = output.find("\n\n", from);
  // The end + 1 keeps the line feed closing the last drawn line but not the blank line after it.
  return output.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
}

std::string zbarimgPath() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/zbarimg";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

std::string decodeModules(const std::vector<std::string>& rows, const std::string& dir) {
  constexpr int kScale = 6;
  constexpr int kBorder = 6;  // modules of white around the drawing
  const int size = static_cast<int>(rows.size());
  // For 25 modules this is (25 + 12) * 6 = 222 pixels a side.
  const int pixels = (size + 2 * kBorder) * kScale;
  const std::string path = dir + "/qr.pbm";
  {
    std::ofstream image(path);
    image << "P1\n" << pixels << ' ' << pixels << '\n';
    for (int py = 0; py < pixels; ++py) {
      for (int px = 0; px < pixels; ++px) {
        const int x = px / kScale - kBorder;
        const int y = py / kScale - kBorder;
        const bool dark = x >= 0 && y >= 0 && x < size && y < size && rows[y][x] == '1';
        image << (dark ? '1' : '0') << (px + 1 == pixels ? '\n' : ' ');
      }
    }
  }
  RunOptions options;
  options.program = zbarimgPath();
  // -Sbinary: the bytes as encoded; otherwise zbar guesses a character set (UTF-8 text with
  // Vietnamese letters came back read as Shift JIS).
  options.args = {"--raw", "-q", "-Sbinary", path};
  options.env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
  RunResult result = runProgram(options);
  // Failure comes back as text, so a comparison with the expected payload fails and shows the
  // reason.
  if (!result.started || result.exitCode != 0) {
    return "zbarimg: exit " + std::to_string(result.exitCode) + ": " + result.err;
  }
  // zbarimg ends each symbol's text with a line feed.
  if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result.out;
}

}  // namespace kest::testing
