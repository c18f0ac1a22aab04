// doctor: what a deploy needs on this workstation. It does not talk to the service; it prints
// its findings and always ends normally.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "commands/captured_run.h"
#include "commands/commands.h"
#include "config/config.h"
#include "console/color.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "core/version.h"
#include "project/kest_yml.h"

namespace kest {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Returns false when Docker is missing or its daemon does not answer.
bool checkDockerHealth(Context& ctx) {
  auto version = runCaptured(ctx, {"docker", "version", "--format", "{{.Client.Version}}"});
  if (!succeeded(version)) {
    printLine(ctx, Color::Red, "  ✕ Docker: chưa cài");
    ctx.print("    Chạy: kest-container setup\n");
    return false;
  }
  const std::string v = sanitizeText(trimSpace(version.output));
  if (!succeeded(runCaptured(ctx, {"docker", "info"}))) {
    printLine(ctx, Color::Yellow, "  ⚠ Docker: v" + v + " (daemon chưa chạy)");
    ctx.print("    Khởi động Docker Desktop hoặc: sudo systemctl start docker\n");
    return false;
  }
  printLine(ctx, Color::Green, "  ✓ Docker: v" + v);
  return true;
}

// Returns false without a token. A configuration file that cannot be read counts as no
// login: its error is shown in place of the hint.
bool checkLogin(Context& ctx) {
  auto config = loadConfig(ctx.env);
  if (!config) {
    printLine(ctx, Color::Red, "  ✕ Đăng nhập: " + config.error().message);
    return false;
  }
  if (config->token.empty()) {
    printLine(ctx, Color::Red, "  ✕ Đăng nhập: chưa login");
    ctx.print("    Chạy: kest-container login --token YOUR_TOKEN\n");
    return false;
  }
  printLine(ctx, Color::Green, "  ✓ Đăng nhập: " + sanitizeText(config->email));
  return true;
}

void checkProjectFile(Context& ctx) {
  if (!exists(ctx.path(KestYmlFile))) {
    printLine(ctx, Color::Yellow, "  ⚠ App config: chưa có .kest.yml (chạy deploy trước)");
    return;
  }
  auto yml = loadKestYml(ctx);
  if (!yml || yml->appId.empty()) {
    printLine(ctx, Color::Yellow, "  ⚠ App config: .kest.yml có nhưng thiếu app_id");
    return;
  }
  printLine(
      ctx, Color::Green,
      "  ✓ App config: " + sanitizeText(yml->name) + " (ID: " + sanitizeText(yml->appId.substr(0, 8)) + ")");
}

void checkDockerfile(Context& ctx) {
  if (exists(ctx.path("Dockerfile"))) {
    printLine(ctx, Color::Green, "  ✓ Dockerfile: có");
  } else {
    printLine(ctx, Color::Yellow, "  ⚠ Dockerfile: chưa có (sẽ auto-generate khi deploy)");
  }
}

Outcome runDoctor(Context& ctx, Session&, const Words&) {
  ctx.print("\n");
  printLine(ctx, Color::Bold, "🩺 Kest Container Doctor");
  ctx.print("\n");

  bool allOK = checkDockerHealth(ctx);
  allOK = checkLogin(ctx) && allOK;
  checkProjectFile(ctx);
  checkDockerfile(ctx);
  ctx.print("  ℹ OS: " + std::string(BuildOS) + "/" + std::string(BuildArch) + "\n");

  ctx.print("\n");
  if (allOK) {
    printLine(ctx, Color::Green, "  Tất cả OK! Sẵn sàng deploy.");
  } else {
    printLine(ctx, Color::Yellow, "  Có vấn đề cần fix. Xem hướng dẫn ở trên.");
  }
  ctx.print("\n");
  return Outcome::Ok;
}

}  // namespace

CommandDefinition doctorCommand() {
  return {
      .use = "doctor",
      .shortHelp = "Kiểm tra môi trường và prerequisites",
      .rule = ArgRule::any(),
      .action = runDoctor,
  };
}

}  // namespace kest
