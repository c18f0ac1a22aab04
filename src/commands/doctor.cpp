// doctor (what a deploy needs on this workstation) and setup (installs Docker). Neither talks
// to the service; both print their findings and always end normally.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/actions.h"
#include "config/config.h"
#include "console/color.h"
#include "console/text.h"
#include "core/context.h"
#include "core/version.h"
#include "deploy/docker.h"
#include "project/kest_yml.h"

namespace kest {
namespace {

// The program's output is captured and not shown. Its standard input is not the tool's: the
// shared line reader owns that.
ProcessResult runCaptured(Context& ctx, std::vector<std::string> argv) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  return ctx.procs.run(spec);
}

bool succeeded(const ProcessResult& result) { return result.started && result.exitCode == 0; }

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
  const std::string v = trimSpace(version.output);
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
  auto config = Load(ctx.env);
  if (!config) {
    printLine(ctx, Color::Red, "  ✕ Đăng nhập: " + config.error().message);
    return false;
  }
  if (config->Token.empty()) {
    printLine(ctx, Color::Red, "  ✕ Đăng nhập: chưa login");
    ctx.print("    Chạy: kest-container login --token YOUR_TOKEN\n");
    return false;
  }
  printLine(ctx, Color::Green, "  ✓ Đăng nhập: " + config->Email);
  return true;
}

void checkProjectFile(Context& ctx) {
  if (!exists(ctx.path(KestYmlFile))) {
    printLine(ctx, Color::Yellow, "  ⚠ App config: chưa có .kest.yml (chạy deploy trước)");
    return;
  }
  auto yml = loadKestYml(ctx);
  if (!yml || yml->AppID.empty()) {
    printLine(ctx, Color::Yellow, "  ⚠ App config: .kest.yml có nhưng thiếu app_id");
    return;
  }
  printLine(ctx, Color::Green, "  ✓ App config: " + yml->Name + " (ID: " + yml->AppID.substr(0, 8) + ")");
}

void checkDockerfile(Context& ctx) {
  if (exists(ctx.path("Dockerfile"))) {
    printLine(ctx, Color::Green, "  ✓ Dockerfile: có");
  } else {
    printLine(ctx, Color::Yellow, "  ⚠ Dockerfile: chưa có (sẽ auto-generate khi deploy)");
  }
}

}  // namespace

void runDoctor(Context& ctx, Session&, const Words&) {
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
}

void runSetup(Context& ctx, Session&, const Words&) {
  ctx.print("\n");
  printLine(ctx, Color::Bold, "⚙️  Kest Container Setup");
  ctx.print("\n");

  if (succeeded(runCaptured(ctx, {"docker", "version"}))) {
    printLine(ctx, Color::Green, "  ✓ Docker đã cài rồi!");
    ctx.print("\n");
    return;
  }

  ctx.print("  Đang cài Docker...\n");
  ctx.print("\n");
  if (installDocker(ctx)) {
    printLine(ctx, Color::Green, "  ✓ Docker đã cài thành công!");
    ctx.print("\n");
    ctx.print("  Bước tiếp theo:\n");
    ctx.print("    1. kest-container login --token YOUR_TOKEN\n");
    ctx.print("    2. cd your-project\n");
    ctx.print("    3. kest-container deploy\n");
  } else {
    printLine(ctx, Color::Red, "  ✕ Không thể tự cài Docker.");
    ctx.print("\n");
    printManualDockerInstall(ctx);
  }
  ctx.print("\n");
}

}  // namespace kest
