// An open file descriptor with one owner, closed when the owner goes away (or is given another).
// Move-only, like std::unique_ptr: release() hands the descriptor on and the Fd forgets it.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kest {

class Fd {
 public:
  Fd() = default;
  // Takes `fd` (may be -1 for none, as a failed open returns).
  explicit Fd(int fd) : fd_(fd) {}
  // errno is kept: a function that returns -1 with errno set may let an Fd go on its way out.
  ~Fd() {
    const int saved = errno;
    close();
    errno = saved;
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // The descriptor, no longer owned here: whoever takes it closes it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

  // Closes it now: close(2)'s result, with errno set on failure (0 when nothing was open).
  // Where a failed close means lost data (a file just written), check this rather than
  // leaving the close to the destructor.
  int close() {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

}  // namespace kest
