// The HTTP/1.x response parser: any bytes as what a server sent. The first byte picks the
// size of the pieces the rest is fed in and whether the request was HEAD; the outcome must be
// the same as when the bytes arrive whole, the head stays within its bound, and the body is
// never longer than the bytes that came.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/http1_response.h"
#include "fuzz_check.h"

namespace {

struct Outcome {
  bool headDone = false;
  bool complete = false;
  long status = 0;
  size_t headerCount = 0;
  std::string body;
  std::optional<std::string> error;
};

Outcome run(std::string_view bytes, size_t piece, bool headRequest) {
  kest::Http1ResponseParser parser(headRequest);
  Outcome out;
  for (size_t at = 0; at < bytes.size() && !out.error; at += piece) {
    kest::Status fed = parser.feed(bytes.substr(at, piece));
    if (!fed) out.error = fed.error().message;
  }
  if (!out.error && !parser.complete()) {
    kest::Status finished = parser.finish();
    if (!finished) out.error = finished.error().message;
  }
  out.headDone = parser.headDone();
  out.complete = parser.complete();
  if (out.headDone) {
    out.status = parser.head().status;
    out.headerCount = parser.head().headers.size();
  }
  out.body = parser.body();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool headRequest = (data[0] & 0x80) != 0;
  const size_t piece = (data[0] & 0x7f) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const Outcome whole = run(bytes, bytes.size() + 1, headRequest);
  const Outcome split = run(bytes, piece, headRequest);
  FUZZ_CHECK(whole.error == split.error);
  FUZZ_CHECK(whole.status == split.status);
  FUZZ_CHECK(whole.headerCount == split.headerCount);
  FUZZ_CHECK(whole.body == split.body);
  FUZZ_CHECK(whole.complete == !whole.error.has_value());
  FUZZ_CHECK(whole.body.size() <= bytes.size());
  if (whole.headDone) FUZZ_CHECK(whole.status >= 200 && whole.status <= 999);
  if (whole.error) {
    FUZZ_CHECK(!whole.error->empty());
    FUZZ_CHECK(whole.error->find('\n') == std::string::npos);
  }
  if (headRequest && whole.headDone) FUZZ_CHECK(whole.body.empty());
  return 0;
}
