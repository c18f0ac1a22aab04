/*
 * Turns a sandbox policy into a Landlock ruleset and confines the calling thread to it. The ABI
 * version read from the kernel decides which rights and scopes are handled, how many bytes of the
 * attribute struct are passed, and which bits a rule may carry. A handled right is denied unless a
 * rule grants it, so makeRuleset first declares the rights and then adds a rule for each path it
 * can open. The ruleset's descriptor is what enter takes. Builds without the system calls report
 * no support or an error.
 */
#include "core/landlock.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kest::landlock {
namespace {

// The kernel's own values (Documentation/userspace-api/landlock.rst). Debian 12's headers stop
// at ABI 2, so they are spelt out here.
constexpr std::uint32_t kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

constexpr std::uint64_t kExecute = 1ULL << 0;
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;     // ABI 2
constexpr std::uint64_t kTruncate = 1ULL << 14;  // ABI 3
constexpr std::uint64_t kIoctlDev = 1ULL << 15;  // ABI 5

constexpr std::uint64_t kBindTcp = 1ULL << 0;     // ABI 4
constexpr std::uint64_t kConnectTcp = 1ULL << 1;  // ABI 4

constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;              // ABI 6

// The rights that a rule on a file (not a directory) may carry.
constexpr std::uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;

// struct landlock_ruleset_attr as of ABI 6; the size passed tells the kernel which fields
// it is given.
struct RulesetAttr {
  std::uint64_t handledAccessFs = 0;
  std::uint64_t handledAccessNet = 0;  // ABI 4
  std::uint64_t scoped = 0;            // ABI 6
};

// Packed to the kernel's 12 bytes; natural alignment would pad the struct to 16.
struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowedAccess = 0;
  std::int32_t parentFd = -1;
};

// Gives 8 bytes below ABI 4, 16 for ABI 4 and 5, and 24 from ABI 6, so an older kernel is not
// handed fields it does not know.
std::size_t rulesetAttrSize(int abi) {
  if (abi >= 6) return sizeof(RulesetAttr);
  if (abi >= 4) return offsetof(RulesetAttr, scoped);
  return offsetof(RulesetAttr, handledAccessNet);
}

#if defined(__linux__) && defined(SYS_landlock_create_ruleset)
long createRuleset(const RulesetAttr* attr, std::size_t size, std::uint32_t flags) {
  return ::syscall(SYS_landlock_create_ruleset, attr, size, flags);
}
long addRule(int ruleset, const PathBeneathAttr& rule) {
  return ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
}
#endif

std::string failure(const char* step, int err) {
  return std::string("sandbox: ") + step + ": " + std::strerror(err);
}

}  // namespace

int abiVersion() {
#if defined(__linux__) && defined(SYS_landlock_create_ruleset)
  // With this flag, a null struct and size 0, the call returns the version instead of a
  // descriptor; a failure's -1 becomes 0 below.
  long abi = createRuleset(nullptr, 0, kCreateRulesetVersion);
  return abi > 0 ? static_cast<int>(abi) : 0;
#else
  return 0;
#endif
}

std::uint64_t handledFileRights(int abi) {
  if (abi < 1) return 0;
  std::uint64_t rights = kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir | kRemoveFile | kMakeChar |
                         kMakeDir | kMakeReg | kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

std::uint64_t handledNetworkRights(int abi) { return abi >= 4 ? kBindTcp | kConnectTcp : 0; }

std::uint64_t scopes(int abi) { return abi >= 6 ? kScopeAbstractUnixSocket | kScopeSignal : 0; }

SandboxSupport support() {
  int abi = abiVersion();
  return {abi, abi >= 1, abi >= 4};
}

Ruleset::~Ruleset() {
#if defined(__linux__)
  if (fd_ >= 0) ::close(fd_);
#endif
}

Result<Ruleset> makeRuleset(const SandboxPolicy& policy) {
#if defined(__linux__) && defined(SYS_landlock_create_ruleset)
  const int abi = abiVersion();
  if (abi < 1) return Error{"sandbox: this kernel has no Landlock"};
  RulesetAttr attr;
  attr.handledAccessFs = handledFileRights(abi);
  // No rule below grants a network right, so handling them denies all TCP bind and connect. Below
  // ABI 4 the mask is 0 and the network is left as it was.
  if (policy.noNetwork) attr.handledAccessNet = handledNetworkRights(abi);
  attr.scoped = scopes(abi);
  long fd = createRuleset(&attr, rulesetAttrSize(abi), 0);
  if (fd < 0) return Error{failure("create ruleset", errno)};
  Ruleset ruleset(static_cast<int>(fd));

  const std::uint64_t read = kReadFile | kReadDir;
  // kMakeChar and kMakeBlock are handled but not granted here, so device nodes cannot be created
  // even under a writable path.
  const std::uint64_t write = read | kWriteFile | kRemoveDir | kRemoveFile | kMakeDir | kMakeReg | kMakeSock |
                              kMakeFifo | kMakeSym | kRefer | kTruncate;
  auto allow = [&](const std::vector<std::string>& paths, std::uint64_t rights) -> Status {
    for (const std::string& path : paths) {
      int dir = ::open(path.c_str(), O_PATH | O_CLOEXEC);
      if (dir < 0) {
        if (errno == ENOENT || errno == ENOTDIR) continue;
        return Error{failure(("open " + path).c_str(), errno)};
      }
      struct stat st {};
      PathBeneathAttr rule;
      rule.parentFd = dir;
      // The kernel refuses a rule that names a right the ruleset does not handle. On ABI 2, for
      // example, kTruncate drops out of the write rights here.
      rule.allowedAccess = rights & attr.handledAccessFs;
      // Directory rights in a file's rule are refused too: read plus execute on a plain file
      // shrinks to kReadFile and kExecute.
      if (::fstat(dir, &st) == 0 && !S_ISDIR(st.st_mode)) rule.allowedAccess &= kFileRights;
      long added = addRule(ruleset.fd(), rule);
      // Kept because close may overwrite errno before the message is built.
      int err = errno;
      ::close(dir);
      if (added < 0) return Error{failure(("rule for " + path).c_str(), err)};
    }
    return {};
  };
  // Rules add up: a path listed in several groups, or lying under a listed directory, gets the
  // union of their rights.
  if (Status s = allow(policy.readExecPaths, read | kExecute); !s) return s.error();
  if (Status s = allow(policy.readPaths, read); !s) return s.error();
  if (Status s = allow(policy.writePaths, write); !s) return s.error();
  if (Status s = allow(policy.writeFilePaths, kReadFile | kWriteFile | kTruncate | kIoctlDev); !s)
    return s.error();
  return ruleset;
#else
  (void)policy;
  return Error{"sandbox: Landlock needs Linux"};
#endif
}

int enter(int rulesetFd) {
#if defined(__linux__) && defined(SYS_landlock_restrict_self)
  // Without this, the next call fails with EPERM for an unprivileged process.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (::syscall(SYS_landlock_restrict_self, rulesetFd, 0) != 0) return errno;
  return 0;
#else
  (void)rulesetFd;
  return ENOSYS;
#endif
}

}  // namespace kest::landlock
