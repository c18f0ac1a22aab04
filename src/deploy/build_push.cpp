#include "deploy/build_push.h"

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
  spec.cwd = ctx.cwd;
  return ctx.procs.run(spec);
}

bool succeeded(const ProcessResult& result) { return result.started && result.exitCode == 0; }

}  // namespace

bool buildImage(Context& ctx, const std::string& name, const std::string& tag) {
  return succeeded(runDocker(
      ctx, {"build", "--platform", "linux/amd64", "-t", localImageName(name, tag), "."}, watchedOutput(ctx)));
}

bool pushImage(Context& ctx, const std::string& registry, const std::string& name, const std::string& tag) {
  const std::string remote = registryReference(registry, name, tag);
  runDocker(ctx, {"tag", localImageName(name, tag), remote}, ProcessSpec::Output::Discard);
  loginRegistry(ctx, registry);
  return succeeded(runDocker(ctx, {"push", remote}, watchedOutput(ctx)));
}

}  // namespace kest
