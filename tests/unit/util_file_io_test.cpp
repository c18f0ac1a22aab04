// The one head reader and what reads through it: the limit is exact, a file that says it is
// empty but is not (as /proc's files do) is still held to the limit, and the ELF check reads
// no more than the header.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "test_files.h"
#include "util/fd.h"
#include "util/file_io.h"

namespace kest {
namespace {

using testing::TempDir;

TEST(ReadDescriptor, KeepsAtMostTheLimitAndSaysWhetherMoreWasThere) {
  TempDir dir;
  const std::string six = dir.write("six", "abcdef");
  const std::string empty = dir.write("empty", "");
  struct Case {
    std::string path;
    std::size_t limit;
    std::string kept;
    bool cut;
  };
  const Case cases[] = {
      {six, 6, "abcdef", false}, {six, 7, "abcdef", false}, {six, 5, "abcde", true},
      {six, 0, "", true},        {empty, 0, "", false},
  };
  for (const Case& c : cases) {
    Fd fd(::open(c.path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    bool cut = !c.cut;
    const auto content = readDescriptor(fd.get(), c.limit, &cut);
    ASSERT_TRUE(content.has_value()) << c.limit;
    EXPECT_EQ(*content, c.kept) << c.limit;
    EXPECT_EQ(cut, c.cut) << c.limit;
  }
  // A descriptor that cannot be read gives nothing, with errno.
  Fd writeOnly(::open(six.c_str(), O_WRONLY | O_CLOEXEC));
  errno = 0;
  EXPECT_FALSE(readDescriptor(writeOnly.get(), 10).has_value());
  EXPECT_EQ(errno, EBADF);
}

// /proc/self/status is a regular file of size 0 that holds hundreds of bytes: only counting
// what the reads give keeps it to the limit.
TEST(ReadWholeFile, AFileLargerThanItsSizeSaysIsRefusedAsItIsRead) {
  const std::string path = "/proc/self/status";
  int err = 0;
  auto cut = readWholeFile(path, &err, 16);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message, "read " + path + ": file larger than 16 bytes");
  EXPECT_EQ(err, EFBIG);

  auto whole = readWholeFile(path, nullptr, 1 << 20);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(whole->rfind("Name:", 0), 0u);
}

TEST(ReadWholeFile, AFileOfExactlyTheLimitIsReadAndOneByteMoreIsNot) {
  TempDir dir;
  const std::string path = dir.write("f", std::string(1024, 'x'));
  auto exact = readWholeFile(path, nullptr, 1024);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->size(), 1024u);
  auto over = readWholeFile(path, nullptr, 1023);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "read " + path + ": file larger than 1023 bytes");
}

TEST(CopyDescriptor, AFailedReadNamesTheSourceAndAFailedWriteTheCopy) {
  TempDir dir;
  const std::string from = dir.write("from", "content");
  const std::string to = dir.write("to", "");
  {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    Fd out(::open(to.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(copyDescriptor(in.get(), from, out.get(), to).ok());
  }
  EXPECT_EQ(testing::readFile(to), "content");

  Fd writeOnly(::open(from.c_str(), O_WRONLY | O_CLOEXEC));
  Fd out(::open(to.c_str(), O_WRONLY | O_CLOEXEC));
  Status badRead = copyDescriptor(writeOnly.get(), from, out.get(), to);
  ASSERT_FALSE(badRead.ok());
  EXPECT_EQ(badRead.error().message, "read " + from + ": Bad file descriptor");

  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  Fd readOnly(::open(to.c_str(), O_RDONLY | O_CLOEXEC));
  Status badWrite = copyDescriptor(in.get(), from, readOnly.get(), to);
  ASSERT_FALSE(badWrite.ok());
  EXPECT_EQ(badWrite.error().message, "write " + to + ": Bad file descriptor");
}

}  // namespace
}  // namespace kest
