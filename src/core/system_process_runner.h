// Starts real programs with argument lists (posix_spawn), never through a shell.
#pragma once
#include "core/context.h"

namespace kest {

class SystemProcessRunner : public ProcessRunner {
 public:
  ProcessResult run(const ProcessSpec& spec) override;
  bool startDetached(const std::vector<std::string>& argv, std::string* error) override;
  std::optional<std::string> lookPath(const std::string& name) const override;
};

}  // namespace kest
