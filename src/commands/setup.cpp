// setup: installs Docker when it is missing. It prints what it did; a failed install ends as a
// failure.
#include "commands/captured_run.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "core/context.h"
#include "deploy/docker.h"

namespace kest {
namespace {

// Makes sure Docker works on this machine, installing it only when a probe fails. The probe runs
// first and success returns at once, so repeating the command on a working machine installs
// nothing. Otherwise installDocker's answer decides both what is printed, the next steps or the
// manual instructions, and the outcome returned.
Outcome runSetup(Context& ctx, Session&, const Words&) {
  ctx.print("\n");
  printLine(ctx, Color::Bold, "⚙️  Kest Container Setup");
  ctx.print("\n");

  // docker version also fails when the client is present but cannot reach its daemon, so that case
  // goes on to the install too.
  if (succeeded(runCaptured(ctx, {"docker", "version"}))) {
    printLine(ctx, Color::Green, "  ✓ Docker đã cài rồi!");
    ctx.print("\n");
    return Outcome::Ok;
  }

  ctx.print("  Đang cài Docker...\n");
  ctx.print("\n");
  const bool installed = installDocker(ctx);
  if (installed) {
    printLine(ctx, Color::Green, "  ✓ Docker đã cài thành công!");
    ctx.print("\n");
    ctx.print("  Bước tiếp theo:\n");
    ctx.print("    1. kest-container login --token YOUR_TOKEN\n");
    ctx.print("    2. cd your-project\n");
    ctx.print("    3. kest-container deploy\n");
  } else {
    printFailure(ctx, "  Không thể tự cài Docker.");
    ctx.print("\n");
    printManualDockerInstall(ctx);
  }
  ctx.print("\n");
  return installed ? Outcome::Ok : Outcome::Failed;
}

}  // namespace

CommandDefinition setupCommand() {
  return {
      .use = "setup",
      .shortHelp = "Cài đặt Docker và prerequisites tự động",
      .rule = ArgRule::any(),
      .action = runSetup,
  };
}

}  // namespace kest
