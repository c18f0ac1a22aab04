// Landlock, the kernel's unprivileged sandbox: which version of it this kernel has, a ruleset
// made from a SandboxPolicy, and entering that ruleset in a child between fork and exec.
//
// Rights are taken best-effort: the ruleset handles every access right the running kernel
// knows of (up to the newest this file knows) and no other, so an older kernel still confines
// what it can, and a newer one is not refused.
#pragma once
#include <cstdint>

#include "core/context.h"
#include "core/result.h"

namespace kest::landlock {

// The kernel's Landlock ABI version; 0 where there is none (not Linux, an older kernel, or
// Landlock switched off at boot).
int abiVersion();

// What a ruleset made on this kernel holds to.
SandboxSupport support();

// The rights a ruleset handles on a kernel with `abi` (filesystem and network), and the scopes
// it closes (abstract Unix sockets and signals to processes outside the sandbox).
std::uint64_t handledFileRights(int abi);
std::uint64_t handledNetworkRights(int abi);
std::uint64_t scopes(int abi);

// A ruleset ready to enter: an open file descriptor, closed with the object.
class Ruleset {
 public:
  explicit Ruleset(int fd) : fd_(fd) {}
  Ruleset(Ruleset&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Ruleset& operator=(Ruleset&&) = delete;
  Ruleset(const Ruleset&) = delete;
  ~Ruleset();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The ruleset of `policy`: a path that does not exist is left out (a /lib32 this system does
// not have); an error when the kernel has no Landlock or refuses the rules.
Result<Ruleset> makeRuleset(const SandboxPolicy& policy);

// In the child, after fork: sets no_new_privs and enters the ruleset. Only async-signal-safe
// calls; 0 on success, else the errno of the step that failed.
int enter(int rulesetFd);

}  // namespace kest::landlock
