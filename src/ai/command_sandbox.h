// The sandbox that the assistant's commands run in when they run by themselves: read and
// execute the system's directories, read the project and /proc, write only a scratch directory
// of their own, no TCP, no secrets in the environment, git without the project's programs.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"

namespace kest {

// What protects a command that runs by itself here: the runner's Landlock sandbox, unless
// there is none or the working directory is the home directory or holds it (reading the
// project would then read the whole home). landlockAbi 0: nothing runs by itself.
SandboxSupport automaticSandbox(const Context& ctx);

// A directory made for one command (0700, under TMPDIR or /tmp) and removed with everything
// in it when the object goes; path() is empty when it could not be made.
class ScratchDir {
 public:
  explicit ScratchDir(const Context& ctx);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
};

// Whether a variable stays out of a sandboxed command's environment: a name that looks secret
// (looksSecretName, AWS_*, KEST_*), an agent's socket, what bash or git would run or be steered
// by (BASH_ENV, exported functions, GIT_*), and any value that holds a token, a private key or a
// URL with a password.
bool keptOutOfSandbox(std::string_view name, std::string_view value);

// The git settings that switch off what a project's .git/config could make git run
// (core.fsmonitor, core.hooksPath, pagers, signature programs), plus a harmless stand-in for
// each external program it names (`configured`: the names `git config --name-only` lists
// under diff. and filter.): diff.external and diff.<driver>.command print a plain diff -u,
// textconv, clean and smudge become cat, a process filter none. Pairs of key and value.
std::vector<std::pair<std::string, std::string>> gitOverrides(const std::vector<std::string>& configured);

// The environment of a sandboxed command: the inherited one without what keptOutOfSandbox
// refuses, HOME, TMPDIR and the XDG directories in `scratch`, the pagers cat, git's system
// and global settings off and `overrides` as GIT_CONFIG_COUNT/KEY_n/VALUE_n.
std::vector<std::string> sandboxEnvironment(
    const std::vector<std::string>& inherited, const std::string& scratch,
    const std::vector<std::pair<std::string, std::string>>& overrides);

// The policy for a command run in `project` with `scratch` as its only writable directory.
SandboxPolicy commandSandbox(const std::string& project, const std::string& scratch,
                             std::vector<std::string> environment);

// The project directory as the sandbox names it: absolute, links resolved.
std::string projectDirectory(const Context& ctx);

// The settings under diff. and filter. that the project's git configuration holds, asked of
// git inside the sandbox itself (so its includes cannot read elsewhere); empty outside a
// repository.
std::vector<std::string> configuredGitDrivers(Context& ctx, const std::string& project,
                                              const std::string& scratch);

}  // namespace kest
