/*
 * Drives the docker client as a series of child processes, where only the build and push results
 * decide the return value. Both image names are computed up front, so the tag and push steps refer
 * to exactly what the build produced.
 */
#include "deploy/build_push.h"

#include "console/color.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "deploy/docker.h"

namespace kest {
namespace {

ProcessResult runDocker(Context& ctx, std::vector<std::string> args, ProcessSpec::Output output) {
  ProcessSpec spec;
  spec.argv = {"docker"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.output = output;
  // docker never needs the tool's standard input here; the shared line reader keeps it.
  spec.input = ProcessSpec::Input::Null;
  // The build's "." argument resolves against this directory, making it the build context.
  spec.cwd = ctx.cwd;
  return ctx.procs.run(spec);
}

bool succeeded(const ProcessResult& result) { return result.started && result.exitCode == 0; }

}  // namespace

bool buildAndPush(Context& ctx, const std::string& name, const std::string& tag,
                  const BuildPushTexts& texts) {
  // For name "demo" and tag "v1", local is "kest-app-demo:v1" and remote is "<registry>/demo:v1".
  const std::string local = localImageName(name, tag);
  const std::string remote = registryReference(name, tag);

  ctx.print("  🐳 Building: " + cyan(ctx, sanitizeText(local)) + "\n\n");
  auto build = runDocker(ctx, {"build", "--platform", "linux/amd64", "-t", local, "."}, watchedOutput(ctx));
  // Stopping here keeps an older local image with the same tag from being pushed.
  if (!succeeded(build)) {
    ctx.print("\n");
    printLine(ctx, Color::Red, texts.buildFailure);
    return false;
  }
  ctx.print("\n");
  printLine(ctx, Color::Green, "  ✓ Build thành công!");

  // A failed tag or login shows up as a failed push.
  runDocker(ctx, {"tag", local, remote}, ProcessSpec::Output::Discard);
  // Must precede the push, which uses the stored login; without a token, docker's existing
  // credentials apply.
  loginRegistry(ctx);

  ctx.print("\n" + texts.pushingLine + "\n\n");
  auto push = runDocker(ctx, {"push", remote}, watchedOutput(ctx));
  if (!succeeded(push)) {
    printLine(ctx, Color::Red, "\n  ✕ Push thất bại");
    return false;
  }
  ctx.print("\n");
  printLine(ctx, Color::Green, "  ✓ Push thành công!");
  return true;
}

}  // namespace kest
