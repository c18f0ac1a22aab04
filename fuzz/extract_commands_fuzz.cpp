// extractCommands: any bytes as an AI answer. At most ten proposals, none twice, each a
// piece of the answer that starts with a program the assistant may propose.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ai/suggestions.h"
#include "console/text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> commands = kest::extractCommands(answer);
  FUZZ_CHECK(commands.size() <= 10);
  std::set<std::string> seen;
  for (const std::string& command : commands) {
    FUZZ_CHECK(!command.empty());
    FUZZ_CHECK(seen.insert(command).second);
    FUZZ_CHECK(answer.find(command) != std::string_view::npos);
    const std::vector<std::string> words = kest::splitFields(command);
    FUZZ_CHECK(!words.empty() && kest::isKnownCommand(words.front()));
    (void)kest::isDangerousCmd(command);
  }
  (void)kest::truncateOutput(answer, size / 2);
  return 0;
}
