// scale: set an app's number of replicas.
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "commands/commands.h"
#include "console/color.h"
#include "core/context.h"
#include "project/get_app.h"

namespace kest {
namespace {

// The replica count, then the app.
const ArgRule kWords = ArgRule::between(1, 2);

// The leading decimal integer of a word (optional sign, then digits; whatever follows is
// ignored). Nothing when the word does not begin with a number or it does not fit 64 bits.
std::optional<long long> leadingInteger(std::string_view word) {
  std::size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  if (i >= word.size() || word[i] < '0' || word[i] > '9') return std::nullopt;
  // Accumulated as a negative number so that the lowest value fits too.
  constexpr long long lowest = std::numeric_limits<long long>::min();
  long long n = 0;
  for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
    int digit = word[i] - '0';
    if (n < (lowest + digit) / 10) return std::nullopt;
    n = n * 10 - digit;
  }
  if (negative) return n;
  if (n == lowest) return std::nullopt;
  return -n;
}

void runScale(Context& ctx, Session&, const Words& words) {
  // The shell hands over its words without the command line's argument rule; with no word
  // there is no count, so refuse the way the parser would.
  if (words.empty()) {
    printLine(ctx, Color::Red, "✕ " + kWords.check(0));
    return;
  }
  // The service judges the count; this side only reads it (1 when there is no number).
  long long count = leadingInteger(words.front()).value_or(1);

  auto target = getApp(ctx, Words(words.begin() + 1, words.end()), AppAccess::Change);
  if (!target) return;
  const ContainerApp& app = target->app;
  auto reply =
      target->client.post("/container-apps/" + app.id + "/scale", nlohmann::json{{"replicas", count}});
  if (!reply) {
    printLine(ctx, Color::Red, "✕ " + reply.error().message);
    return;
  }
  printLine(ctx, Color::Green, "✓ Scaled " + app.name + " → " + std::to_string(count) + " replicas");
}

}  // namespace

CommandDefinition scaleCommand() {
  return {
      .use = "scale [replicas] [app]",
      .shortHelp = "Scale số replicas",
      .rule = kWords,
      .action = runScale,
  };
}

}  // namespace kest
