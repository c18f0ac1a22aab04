// The commands that change an app's running state: start, stop and restart (one shared
// action), destroy after the typed name, and scale.
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/records.h"
#include "cli/command_table.h"
#include "commands/actions.h"
#include "config/config.h"
#include "console/color.h"
#include "console/text.h"
#include "core/context.h"
#include "project/get_app.h"

namespace kest {
namespace {

// POST /container-apps/<id>/<actionWord> for the resolved app. The success line only says the
// service took the request; nothing waits for the new state.
void actionCmd(Context& ctx, const Words& words, std::string_view progressText, std::string_view actionWord) {
  auto app = getApp(ctx, words);
  if (!app) return;
  auto config = loadConfigOrReport(ctx);
  if (!config) return;
  Client client = NewClient(*config, ctx.http);

  ctx.print(std::string(progressText) + " " + app->Name + "...\n");
  auto reply = client.Post("/container-apps/" + app->ID + "/" + std::string(actionWord));
  if (!reply) {
    printLine(ctx, Color::Red, "✕ " + reply.error().message);
    return;
  }
  std::string word(actionWord);
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
  printLine(ctx, Color::Green, "✓ " + word + ": " + app->Name);
}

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

}  // namespace

void runStart(Context& ctx, Session&, const Words& words) {
  actionCmd(ctx, words, "Đang khởi động...", "start");
}

void runStop(Context& ctx, Session&, const Words& words) { actionCmd(ctx, words, "Đang dừng...", "stop"); }

void runRestart(Context& ctx, Session&, const Words& words) {
  actionCmd(ctx, words, "Đang restart...", "restart");
}

void runDestroy(Context& ctx, Session&, const Words& words) {
  auto app = getApp(ctx, words);
  if (!app) return;

  ctx.print("Xóa app '" + app->Name + "'? Gõ tên app để xác nhận: ");
  std::string answer;
  if (auto line = ctx.term.readLine()) {
    auto fields = splitFields(line->text);
    if (!fields.empty()) answer = fields.front();
  }
  if (answer != app->Name) {
    printLine(ctx, Color::Yellow, "Hủy bỏ");
    return;
  }

  auto config = loadConfigOrReport(ctx);
  if (!config) return;
  Client client = NewClient(*config, ctx.http);
  auto reply = client.Delete("/container-apps/" + app->ID);
  if (!reply) {
    printLine(ctx, Color::Red, "✕ " + reply.error().message);
    return;
  }
  printLine(ctx, Color::Green, "✓ Đã xóa " + app->Name);
}

void runScale(Context& ctx, Session&, const Words& words) {
  // The shell hands over its words without the command line's argument rule; with no word
  // there is no count, so refuse the way the parser would.
  if (words.empty()) {
    printLine(ctx, Color::Red, "✕ " + ArgRule::between(1, 2).check(0));
    return;
  }
  // The service judges the count; this side only reads it (1 when there is no number).
  long long count = leadingInteger(words.front()).value_or(1);

  auto app = getApp(ctx, Words(words.begin() + 1, words.end()));
  if (!app) return;
  auto config = loadConfigOrReport(ctx);
  if (!config) return;
  Client client = NewClient(*config, ctx.http);
  auto reply = client.Post("/container-apps/" + app->ID + "/scale", nlohmann::json{{"replicas", count}});
  if (!reply) {
    printLine(ctx, Color::Red, "✕ " + reply.error().message);
    return;
  }
  printLine(ctx, Color::Green, "✓ Scaled " + app->Name + " → " + std::to_string(count) + " replicas");
}

}  // namespace kest
