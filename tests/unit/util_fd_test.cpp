// The descriptor owner: exactly one owner closes, a move hands the descriptor over, release()
// gives it away, and errno survives the owner's end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

#include "util/fd.h"

namespace kest {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(Fd, TheLastOwnerClosesAndAMoveHandsTheDescriptorOver) {
  int raw = -1;
  {
    Fd first(openNull());
    raw = first.get();
    ASSERT_TRUE(first);
    Fd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(first.get(), -1);
    EXPECT_EQ(second.get(), raw);
    {
      Fd third;
      third = std::move(second);
      EXPECT_EQ(third.get(), raw);
    }
    // The moved-from owners closed nothing; the one that held it did, at its end.
    EXPECT_FALSE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));
}

TEST(Fd, MoveAssignmentClosesWhatTheTargetHeld) {
  Fd target(openNull());
  const int old = target.get();
  target = Fd(openNull());
  EXPECT_FALSE(isOpen(old));
  EXPECT_TRUE(isOpen(target.get()));
}

TEST(Fd, ReleaseGivesTheDescriptorAwayOpen) {
  int raw = -1;
  {
    Fd owner(openNull());
    raw = owner.release();
    EXPECT_FALSE(owner);
  }
  EXPECT_TRUE(isOpen(raw));
  ::close(raw);
}

TEST(Fd, CloseReportsOnceAndTheDestructorKeepsErrno) {
  Fd owner(openNull());
  EXPECT_EQ(owner.close(), 0);
  EXPECT_FALSE(owner);
  EXPECT_EQ(owner.close(), 0);  // nothing left to close

  // A function that fails with errno set may let its owner go on the way out.
  auto failing = [] {
    Fd held(openNull());
    errno = ENOENT;
    return -1;
  };
  errno = 0;
  EXPECT_EQ(failing(), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace kest
