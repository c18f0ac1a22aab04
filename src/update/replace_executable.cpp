/*
 * Prepares the new program beside the target and renames it into place, with a plain rename tried
 * first, a copy for crossing file systems and sudo as a separate way in. PreviousProgram goes
 * around a replacement: hold() before it, keep() once it has succeeded, and the destructor removes
 * the held file if keep() did not take effect.
 */
#include "update/replace_executable.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/context.h"
#include "util/fd.h"
#include "util/file_io.h"
#include "util/path.h"

namespace kest {
namespace {

// Writes a copy of `source` beside `target` and renames it over `target`.
Status replaceThroughCopy(const std::string& source, const std::string& target) {
  std::string pattern = std::string(directoryOf(target)) + "/.kest-container-update-XXXXXX";
  // mkostemp writes the chosen name over the X's, so it needs a writable buffer with a terminating
  // null.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Fd to(::mkostemp(name.data(), O_CLOEXEC));
  if (!to) return osError("open", pattern, errno);
  const std::string copy(name.data());
  Status status = Status::success();
  {
    Fd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    status =
        !from ? Status(osError("open", source, errno)) : copyDescriptor(from.get(), source, to.get(), copy);
  }
  // mkostemp creates the file with mode 0600, which nobody could execute.
  if (status && ::fchmod(to.get(), 0755) != 0) status = osError("chmod", copy, errno);
  // Flushed before the rename, so that a crash cannot leave the target's name on data that never
  // reached the disk.
  if (status && ::fsync(to.get()) != 0) status = osError("sync", copy, errno);
  // close() stands first so that it runs after a failure too, while `status` keeps the earlier
  // error.
  if (to.close() != 0 && status) status = osError("close", copy, errno);
  if (status && ::rename(copy.c_str(), target.c_str()) != 0) status = osError("rename", target, errno);
  if (!status) {
    ::unlink(copy.c_str());
    return status;
  }
  ::unlink(source.c_str());
  return {};
}

std::string failure(const ProcessResult& result) {
  if (!result.started) return result.startError;
  return "exit status " + std::to_string(result.exitCode);
}

ProcessResult runSudo(Context& ctx, std::vector<std::string> argv, ProcessSpec::Output output) {
  ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.argv.insert(spec.argv.begin(), "sudo");
  spec.output = output;
  spec.input = ProcessSpec::Input::Inherit;
  return ctx.procs.run(spec);
}

bool succeeded(const ProcessResult& result) { return result.started && result.exitCode == 0; }

}  // namespace

Status replaceExecutable(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) == 0) return {};
  int err = errno;
  // Only a rename across file systems is helped by copying; other errors go straight back to the
  // caller.
  if (err != EXDEV) return osError("rename", source + " " + target, err);
  return replaceThroughCopy(source, target);
}

std::string previousProgramPath(const std::string& target) { return target + ".old"; }

Result<PreviousProgram> PreviousProgram::hold(const std::string& target) {
  // A name of its own leaves an earlier "<target>.old" alone until keep(). A leftover from an
  // interrupted run is removed first, since link() fails on an existing name.
  const std::string held = target + ".old.partial";
  ::unlink(held.c_str());
  if (::link(target.c_str(), held.c_str()) == 0) return PreviousProgram(held, target);
  int err = errno;
  if (err != EPERM && err != EXDEV && err != EMLINK && err != ENOTSUP) return osError("link", held, err);
  // A file system without hard links: a copy does.
  if (Status copied = copyFileAtomically(target, held, 0755); !copied) return copied.error();
  return PreviousProgram(held, target);
}

PreviousProgram::PreviousProgram(PreviousProgram&& other) noexcept
    : held_(std::move(other.held_)), target_(std::move(other.target_)) {
  // A moved-from string may still hold its text, and the destructor of `other` would then delete
  // the file now held here.
  other.held_.clear();
}

PreviousProgram::~PreviousProgram() {
  if (!held_.empty()) ::unlink(held_.c_str());
}

Status PreviousProgram::keep() {
  const std::string previous = previousProgramPath(target_);
  if (::rename(held_.c_str(), previous.c_str()) != 0) return osError("rename", previous, errno);
  // Disarms the destructor. When the rename fails, held_ stays set and the destructor removes the
  // file.
  held_.clear();
  return {};
}

Status replaceWithSudo(Context& ctx, const std::string& source, const std::string& target) {
  // Named after the source, with a suffix so that a source beside the target (a rollback's
  // "<target>.old") is never copied onto itself.
  const std::string copy = std::string(directoryOf(target)) + "/" + std::string(baseName(source)) + ".new";
  auto copied = runSudo(ctx, {"cp", source, copy}, watchedOutput(ctx));
  if (!succeeded(copied)) return Error{failure(copied)};
  // Has to follow the copy: in a rollback `source` is "<target>.old" itself, and this link
  // overwrites it.
  auto kept = runSudo(ctx, {"ln", "-f", target, previousProgramPath(target)}, watchedOutput(ctx));
  if (!succeeded(kept)) {
    runSudo(ctx, {"rm", "-f", copy}, ProcessSpec::Output::Discard);
    return Error{failure(kept)};
  }
  auto moved = runSudo(ctx, {"mv", "-f", copy, target}, watchedOutput(ctx));
  if (!succeeded(moved)) {
    runSudo(ctx, {"rm", "-f", copy}, ProcessSpec::Output::Discard);
    return Error{failure(moved)};
  }
  runSudo(ctx, {"chmod", "+x", target}, ProcessSpec::Output::Discard);
  return {};
}

}  // namespace kest
