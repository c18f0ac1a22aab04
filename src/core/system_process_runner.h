// Starts real programs with argument lists, never through a shell: posix_spawn, or fork and
// exec inside a Landlock sandbox when the ProcessSpec carries a SandboxPolicy.
#pragma once
#include "core/context.h"

namespace kest {

class SystemProcessRunner : public ProcessRunner {
 public:
  ProcessResult run(const ProcessSpec& spec) override;
  bool startDetached(const std::vector<std::string>& argv, std::string* error) override;
  std::optional<std::string> lookPath(const std::string& name) const override;
  SandboxSupport sandboxSupport() const override;
  std::vector<std::string> inheritedEnvironment() const override;
};

}  // namespace kest
