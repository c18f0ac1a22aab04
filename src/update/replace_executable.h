// Installing a downloaded program in place of the installed one, so that the installed path
// always names a whole program: the old one or the new one, never a half-written file.
#pragma once
#include <string>

#include "core/result.h"

namespace kest {

struct Context;

// Puts the file `source` in place of `target`: rename() when both lie on one file system;
// otherwise a copy written beside the target (mode 0755, flushed to disk) and renamed over
// it. On success `source` no longer exists. On failure `target` is untouched, `source` is
// still there and no partial copy is left behind.
Status replaceExecutable(const std::string& source, const std::string& target);

// Where an update keeps the program it replaced, for `update --rollback`: "<target>.old".
std::string previousProgramPath(const std::string& target);

// The program at a target held while it is replaced: a hard link to it (a copy where the file
// system has none) made beside it first, renamed to previousProgramPath() once the replacement
// succeeded, removed otherwise. So "<target>.old" always names the program the last
// successful update replaced.
class PreviousProgram {
 public:
  // An error when the directory of `target` cannot be written (the sudo fallback then keeps it).
  static Result<PreviousProgram> hold(const std::string& target);

  PreviousProgram(PreviousProgram&& other) noexcept;
  PreviousProgram& operator=(PreviousProgram&&) = delete;
  PreviousProgram(const PreviousProgram&) = delete;
  PreviousProgram& operator=(const PreviousProgram&) = delete;
  ~PreviousProgram();

  // After the replacement: the held program becomes "<target>.old".
  Status keep();

 private:
  PreviousProgram(std::string held, std::string target)
      : held_(std::move(held)), target_(std::move(target)) {}

  std::string held_;
  std::string target_;
};

// The same through sudo, for a target whose directory the user cannot write. A copy next to
// the target is renamed over it, because copying onto a running program fails ("Text file
// busy") and would leave a broken program if interrupted:
//   sudo cp <source> <dir of target>/<name of source>.new  (on the terminal: sudo may ask)
//   sudo ln -f <target> <target>.old                        (the previous program, kept)
//   sudo mv -f <that copy> <target>
//   sudo chmod +x <target>                                  (result ignored)
// `source` is left in place. The error is the failed step's, as "exit status 1".
Status replaceWithSudo(Context& ctx, const std::string& source, const std::string& target);

}  // namespace kest
