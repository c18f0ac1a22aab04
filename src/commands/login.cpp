// login: store an API token checked with the service, from --token, KEST_TOKEN or a dialogue
// (a token, or e-mail and password).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/account.h"
#include "api/client.h"
#include "commands/account.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "core/session.h"
#include "core/settings.h"
#include "project/logged_in_client.h"
#include "util/json_decode.h"

namespace kest {
namespace {

const Flag<std::string> tokenFlag{"token", 't',
                                  "API Token (hoặc dùng KEST_TOKEN env var để tránh lộ trong shell history)"};

constexpr const char* kDeployHint = "  Bắt đầu deploy: kest-container deploy\n";

std::string greeting(const std::string& name, const std::string& email) {
  return "  Xin chào " + name + " (" + email + ")\n";
}

// The one line of a dialogue answer, trimmed; nothing at the end of input.
std::optional<std::string> readAnswer(Context& ctx) {
  auto line = ctx.term.readLine();
  if (!line) return std::nullopt;
  return trimSpace(line->text);
}

// A secret read without echo, followed by the line break the user's Enter did not show;
// nothing at the end of input.
std::optional<std::string> readSecretAnswer(Context& ctx) {
  auto secret = ctx.term.readSecret();
  ctx.print("\n");
  return secret;
}

// The dialogue needs an answer that never came (a script, a CI runner): say what to use instead.
Outcome noAnswer(Context& ctx) {
  printLine(ctx, Color::Yellow,
            "  ⚠ Không có dữ liệu nhập. Dùng: kest-container login --token TOKEN (hoặc biến KEST_TOKEN)");
  return Outcome::Declined;
}

// --token and KEST_TOKEN: check the token with GET /user, then store it with the account's
// e-mail. A KEST_TOKEN is the environment's and stays there: the file keeps its own token and
// e-mail, so it never pairs one account's token with another's address.
Outcome loginWithGivenToken(Context& ctx, Config config, const std::string& token, bool fromFlag) {
  config.token = token;
  auto account = fetchAccount(ctx, config);
  if (!account)
    return reportError(ctx, account.error(), fromFlag ? "Token không hợp lệ: " : "KEST_TOKEN không hợp lệ: ");
  if (fromFlag) config.email = account->email;
  if (!saveOrReport(ctx, config, "")) return Outcome::Failed;
  if (ctx.jsonOutput) {
    printDocument(ctx, account->raw);
    return Outcome::Ok;
  }
  if (fromFlag) {
    printLine(ctx, Color::Green, "✓ Đăng nhập thành công bằng API Token!");
    ctx.print(greeting(account->name, account->email));
    ctx.print(kDeployHint);
  } else {
    printLine(ctx, Color::Green, "✓ Đăng nhập thành công từ KEST_TOKEN!");
    ctx.print(greeting(account->name, account->email));
  }
  return Outcome::Ok;
}

Outcome tokenDialogue(Context& ctx, Config config) {
  ctx.print("\n  Lấy token tại: " + std::string(settings::kDashboardURL) + "/profile → API Tokens\n\n");
  ctx.print("  Nhập API Token: ");
  const auto answer = readSecretAnswer(ctx);
  if (!answer) return noAnswer(ctx);
  const std::string token = trimSpace(*answer);
  if (token.empty()) {
    printFailure(ctx, "  Token không được để trống");
    return Outcome::Failed;
  }
  config.token = token;
  auto account = fetchAccount(ctx, config);
  if (!account) return reportError(ctx, account.error(), "  Token không hợp lệ: ");
  config.email = account->email;
  if (!saveOrReport(ctx, config, "  ")) return Outcome::Failed;
  ctx.print("\n");
  printLine(ctx, Color::Green, "  ✓ Đăng nhập thành công!");
  ctx.print(greeting(account->name, account->email));
  ctx.print(kDeployHint);
  return Outcome::Ok;
}

Outcome emailDialogue(Context& ctx, Config config) {
  // The client carries the stored token, if any, as the record was loaded.
  Client client = makeClient(config, ctx.http);
  // Asked before the password is typed: it would never be sent there.
  if (Status clear = checkLoginDestination(client); !clear) {
    printFailure(ctx, "  Đăng nhập thất bại: " + clear.error().message);
    return Outcome::Failed;
  }
  ctx.print("\n  Email: ");
  const auto email = readAnswer(ctx);
  if (!email) return noAnswer(ctx);
  ctx.print("  Password: ");
  // Used exactly as read: a password may begin or end with blanks.
  const auto password = readSecretAnswer(ctx);
  if (!password) return noAnswer(ctx);

  auto login = loginWithPassword(client, *email, *password);
  if (!login) return reportError(ctx, login.error(), "  Đăng nhập thất bại: ");
  const std::string& token = login->token;
  if (token.empty()) {
    printFailure(ctx, "  Sai email hoặc mật khẩu");
    return Outcome::Failed;
  }
  config.token = token;
  config.email = *email;  // the address as typed, not as the service spells it
  if (!saveOrReport(ctx, config, "  ")) return Outcome::Failed;
  ctx.print("\n");
  printLine(ctx, Color::Green, "  ✓ Đăng nhập thành công!");
  ctx.print(greeting(login->name, login->email));
  ctx.print("\n");
  ctx.print(kDeployHint);
  return Outcome::Ok;
}

Outcome loginDialogue(Context& ctx, const Config& config) {
  ctx.print("\n");
  printLine(ctx, Color::Bold, "  Chọn cách đăng nhập:");
  ctx.print("\n");
  ctx.print("    " + yellow(ctx, "[1]") + "  API Token (khuyến nghị, lấy tại " +
            std::string(settings::dashboardHost()) + "/profile)\n");
  ctx.print("    " + yellow(ctx, "[2]") + "  Email & Password\n");
  ctx.print("\n");
  ctx.print("  Chọn [1/2] (mặc định 1): ");
  // The end of input takes the default, as an empty answer does.
  const std::string choice = readAnswer(ctx).value_or(std::string());
  if (choice.empty() || choice == "1") return tokenDialogue(ctx, config);
  return emailDialogue(ctx, config);
}

Outcome runLogin(Context& ctx, Session& session, const Words&) {
  // A file that cannot be used is replaced by the login's own (the old one kept as .bak).
  auto config = loadConfigOrReport(ctx, ConfigUse::Rewrite);
  if (!config) return Outcome::Failed;
  // A non-empty flag wins over the environment, the environment over the dialogue.
  if (const std::string& fromFlag = session.flags.get(tokenFlag); !fromFlag.empty()) {
    return loginWithGivenToken(ctx, *config, fromFlag, true);
  }
  if (std::string fromEnv = ctx.env.get("KEST_TOKEN"); !fromEnv.empty()) {
    return loginWithGivenToken(ctx, *config, fromEnv, false);
  }
  // The dialogue is a conversation: it has no document to give.
  if (ctx.jsonOutput) return refuseJsonOutput(ctx, "the login dialogue");
  return loginDialogue(ctx, *config);
}

}  // namespace

CommandDefinition loginCommand() {
  return {
      .use = "login",
      .shortHelp = "Đăng nhập tài khoản Kest Cloud",
      .longHelp = lines({
          "Đăng nhập bằng API Token (khuyến nghị) hoặc email/password.",
          "",
          "Lấy API Token tại: " + std::string(settings::kDashboardURL) + "/profile → mục \"API Tokens\"",
      }),
      .examples = lines({
          "  kest-container login --token YOUR_API_TOKEN",
          "  kest-container login                           # nhập email/password",
      }),
      .rule = ArgRule::any(),
      .flags = {&tokenFlag},
      .action = runLogin,
  };
}

}  // namespace kest
