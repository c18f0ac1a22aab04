/*
 * Runs a program through the context's process runner with captured output and null input, and
 * tells whether it succeeded.
 */
#include "commands/captured_run.h"

namespace kest {

ProcessResult runCaptured(Context& ctx, std::vector<std::string> argv) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  return ctx.procs.run(spec);
}

bool succeeded(const ProcessResult& result) { return result.started && result.exitCode == 0; }

}  // namespace kest
