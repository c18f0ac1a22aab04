// printFormattedAI: any bytes as a whole AI answer. The printed text is valid UTF-8, and
// without colour it keeps every line of the answer, one printed line each.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/chat_transport.h"
#include "fake_context.h"
#include "fuzz_check.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool color : {false, true}) {
    kest::testing::FakeWorld world;
    world.ctx.color = color;
    kest::printFormattedAI(world.ctx, text);
    const std::string& out = world.term.stdoutText;
    FUZZ_CHECK(kest::sanitizeUtf8(out) == out);
    FUZZ_CHECK(std::count(out.begin(), out.end(), '\n') == std::count(text.begin(), text.end(), '\n') + 1);
  }
  return 0;
}
