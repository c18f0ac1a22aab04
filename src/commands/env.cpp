// env list, env set and env unset. An update replaces the app's whole set of variables, so
// it is always built from the set just read from the service.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/apps.h"
#include "api/client.h"
#include "api/records.h"
#include "commands/app_document.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "core/ascii.h"
#include "core/context.h"
#include "core/session.h"
#include "project/get_app.h"
#include "util/join.h"
#include "util/json_decode.h"

namespace kest {
namespace {

using nlohmann::json;

// The variables as the service holds them. Values stay JSON: one that is not a text goes
// back in an update exactly as it came, instead of being dropped or turned into a text.
struct EnvVars {
  json vars = json::object();
};

// A reply of unexpected shape is an error rather than "no variables": an update built on it
// would wipe the variables the app has.
Result<EnvVars> decodeEnvVars(const json& data) {
  if (!data.is_object()) return Error{"unexpected reply: app data is not an object"};
  EnvVars env;
  const json* vars = decode::member(data, "env_vars");
  if (vars == nullptr) return env;
  if (!vars->is_object()) return Error{"unexpected reply: env_vars is not an object"};
  env.vars = *vars;
  return env;
}

std::string valueText(const json& value) {
  return value.is_string() ? value.get_ref<const std::string&>() : decode::dump(value);
}

// The app (resolved from `words`), a client, and the app's current variables; nothing when
// any step failed (its line is printed).
struct EnvTarget {
  ContainerApp app;
  Client client;
  EnvVars env;
};

Reported<EnvTarget> readTarget(Context& ctx, const Words& words, AppAccess access) {
  auto target = getApp(ctx, words, access);
  if (!target) return target.outcome();
  auto data = fetchAppRecord(target->client, target->app.id, DataShape::Any);
  auto env = data ? decodeEnvVars(*data) : Result<EnvVars>(data.error());
  if (!env) return reportError(ctx, env.error());
  return EnvTarget{std::move(target->app), std::move(target->client), std::move(*env)};
}

// With --output json the document is the variables the service holds after the update (from
// the update's reply when it carries the app, else read again), not the set that was sent.
Outcome sendUpdate(Context& ctx, EnvTarget& target, const json& envVars, const std::string& successLine) {
  auto updated = setEnvVars(target.client, target.app.id, envVars);
  if (!updated) return reportError(ctx, updated.error());
  if (ctx.jsonOutput) {
    auto record = appAfterChange(ctx, target.client, target.app.id, *updated);
    if (!record) return record.outcome();
    auto env = decodeEnvVars(*record);
    if (!env) return reportError(ctx, env.error());
    printDocument(ctx, env->vars);
    return Outcome::Ok;
  }
  printLine(ctx, Color::Green, successLine);
  return Outcome::Ok;
}

Outcome runEnvList(Context& ctx, Session&, const Words& words) {
  auto target = readTarget(ctx, words, AppAccess::Read);
  if (!target) return target.outcome();
  if (ctx.jsonOutput) {
    printDocument(ctx, target->env.vars);
    return Outcome::Ok;
  }
  if (target->env.vars.empty()) {
    printPlain(ctx, "Không có env vars");
    return Outcome::Ok;
  }
  std::string out;
  for (const auto& [name, value] : target->env.vars.items()) {
    // Shown safe to print; the values an update sends back stay as the service holds them.
    out += cyan(ctx, sanitizeText(name)) + "=" + sanitizeText(valueText(value)) + "\n";
  }
  ctx.print(out);
  return Outcome::Ok;
}

// A name the shell and the app's runtime can both use: [A-Za-z_][A-Za-z0-9_]*.
bool isVariableName(std::string_view name) {
  if (name.empty() || isDigit(name.front())) return false;
  for (char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !isDigit(c) && c != '_') return false;
  }
  return true;
}

// The app is never named here: every word is an assignment. Every word is checked before
// anything is read or sent, since an update redeploys the app.
Outcome runEnvSet(Context& ctx, Session&, const Words& words) {
  std::vector<std::pair<std::string, std::string>> assignments;
  for (const std::string& word : words) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) {
      printFailure(ctx, "Format sai: " + word + " (dùng KEY=VALUE)");
      return Outcome::Failed;
    }
    std::string name = word.substr(0, eq);
    if (!isVariableName(name)) {
      printFailure(
          ctx, "Tên biến không hợp lệ: " + name + " (chỉ dùng A-Z, a-z, 0-9, _ và không bắt đầu bằng số)");
      return Outcome::Failed;
    }
    assignments.emplace_back(std::move(name), word.substr(eq + 1));
  }

  auto target = readTarget(ctx, {}, AppAccess::Change);
  if (!target) return target.outcome();
  json vars = target->env.vars;
  for (const auto& [name, value] : assignments) {
    vars[name] = value;
    ctx.print("  + " + cyan(ctx, name) + "=" + value + "\n");
  }
  return sendUpdate(ctx, *target, vars, "✓ Env vars cập nhật. App đang redeploy...");
}

// A name the app does not have is a typo, not a request: nothing is sent (an update would
// redeploy the app for no change).
Outcome runEnvUnset(Context& ctx, Session&, const Words& words) {
  auto target = readTarget(ctx, {}, AppAccess::Change);
  if (!target) return target.outcome();
  json vars = target->env.vars;
  std::vector<std::string> unknown;
  for (const std::string& word : words) {
    if (!vars.contains(word)) unknown.push_back(word);
  }
  if (!unknown.empty()) {
    printFailure(ctx, "Env var không tồn tại: " + join(unknown, ", "));
    return Outcome::Failed;
  }
  for (const std::string& word : words) {
    vars.erase(word);
    ctx.print("  - " + red(ctx, word) + "\n");
  }
  return sendUpdate(ctx, *target, vars, "✓ Đã xóa. App đang redeploy...");
}

}  // namespace

CommandDefinition envCommand() {
  return {
      .use = "env",
      .shortHelp = "Quản lý biến môi trường",
      .longHelp = "Quản lý env vars của container app.",
      .examples = lines({
          "  kest-container env list                 Xem tất cả env vars",
          "  kest-container env set KEY=value        Set 1 biến",
          "  kest-container env set K1=v1 K2=v2      Set nhiều biến",
          "  kest-container env unset KEY            Xóa 1 biến",
      }),
      .children =
          {
              {
                  .use = "list [app]",
                  .shortHelp = "Xem env vars",
                  .rule = ArgRule::atMost(1),
                  .action = runEnvList,
              },
              {
                  .use = "set KEY=VALUE [KEY=VALUE...]",
                  .shortHelp = "Set env vars (sẽ redeploy app)",
                  .rule = ArgRule::atLeast(1),
                  .action = runEnvSet,
              },
              {
                  .use = "unset KEY [KEY...]",
                  .shortHelp = "Xóa env vars",
                  .rule = ArgRule::atLeast(1),
                  .action = runEnvUnset,
              },
          },
  };
}

}  // namespace kest
