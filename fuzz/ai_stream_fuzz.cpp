// The AI answer's event stream: any bytes as the body, cut into chunks at places the first
// byte chooses, through the line splitter, the event decoding and the backtick colouring.
// The lines do not depend on where the chunks end; without colour the printed text is the
// events' text with each invalid byte shown as U+FFFD, and the answer is the events' text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/sse_lines.h"
#include "ai/stream_events.h"
#include "console/text.h"
#include "fuzz_check.h"
#include "util/utf8.h"

namespace {

std::vector<std::string> splitLines(std::string_view body, unsigned seed) {
  std::vector<std::string> lines;
  kest::SseLineSplitter splitter;
  const auto sink = [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  };
  size_t pos = 0;
  unsigned state = seed | 1u;
  while (pos < body.size()) {
    // A small pseudo-random chunk size: 1 to 64 bytes, or everything when the seed is 0.
    state = state * 1103515245u + 12345u;
    size_t chunk = seed == 0 ? body.size() : 1 + (state >> 16) % 64;
    chunk = std::min(chunk, body.size() - pos);
    FUZZ_CHECK(splitter.feed(body.substr(pos, chunk), sink) == kest::SseLineSplitter::Outcome::Continue);
    pos += chunk;
  }
  if (auto last = splitter.finish()) lines.push_back(*last);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned seed = data[0];
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Inputs stay below the line limit, so every line must come through.
  if (body.size() >= kest::SseLineSplitter::kMaxLineBytes) return 0;

  const std::vector<std::string> whole = splitLines(body, 0);
  const std::vector<std::string> chunked = splitLines(body, seed);
  FUZZ_CHECK(whole == chunked);

  kest::StreamAnswer plain(false);
  kest::StreamAnswer coloured(true);
  std::string printed;
  std::string expectedPrinted;
  std::string expectedText;
  bool done = false;
  for (const std::string& line : whole) {
    printed += plain.onLine(line);
    (void)coloured.onLine(line);
    if (done) continue;
    const kest::StreamLine decoded = kest::decodeStreamLine(line);
    if (decoded.kind == kest::StreamLine::Kind::Done) done = true;
    if (decoded.kind == kest::StreamLine::Kind::Content) {
      expectedText += decoded.content;
      expectedPrinted += kest::sanitizeUtf8(decoded.content);
    }
  }
  printed += plain.finish();
  (void)coloured.finish();
  FUZZ_CHECK(plain.done() == done);
  FUZZ_CHECK(plain.text() == expectedText);
  FUZZ_CHECK(coloured.text() == expectedText);
  FUZZ_CHECK(printed == expectedPrinted);
  return 0;
}
