// The project reader and writer against a hostile project: links out of it (absolute,
// relative, dangling, looping, into /proc and /dev), a FIFO, a directory in a file's place.
// Reads never leave the project nor open anything but a regular file; writes never go through
// a link nor into a special file, and leave no temporary file behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "project/project_files.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// No read may hand this text out, and the writer test compares the file with it at the end to show
// that it was not changed.
const std::string kSecret = "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\n";
const std::string kInside = "inside\n";

// A project with one of every kind of entry, and a directory outside it with a secret.
class HostileProject : public ::testing::Test {
 protected:
  // Directories are made before what goes into them. The links need no such order, as symlink()
  // stores the target text without checking that it exists.
  void SetUp() override {
    project = root.path() + "/project";
    outside = root.path() + "/outside";
    fs::create_directories(project + "/sub");
    fs::create_directories(outside);
    root.write("outside/secret", kSecret);
    root.write("project/plain", kInside);
    root.write("project/sub/target", kInside);
    // A relative target is resolved from the directory that holds the link, here the project.
    link("sub/target", "inner");
    link(project + "/sub/target", "absolute-inner");
    link(outside + "/secret", "out");
    link("../outside/secret", "up");
    // Starts inside the project and climbs out later, so a look at the beginning of the path alone
    // would not catch it.
    link("sub/../../outside/secret", "through-sub");
    // An ordinary open with O_CREAT would follow this link and create project/gone; the writer
    // test checks that it does not appear.
    link(project + "/gone", "dangling");
    link("loop", "loop");
    link("sub", "dir-link");
    link("/proc/self/environ", "proc");
    link("/proc/self/cwd/plain", "magic");
    link("/dev/zero", "zero");  // read only: no write case points at a device
    // An ordinary blocking open of a FIFO for reading waits until a writer comes, and none does
    // here.
    ASSERT_EQ(::mkfifo((outside + "/fifo").c_str(), 0600), 0);
    link(outside + "/fifo", "to-fifo");
    ASSERT_EQ(::mkfifo((project + "/fifo").c_str(), 0644), 0);
  }
  // The target comes first, as in symlink(), and the name is relative to the project. A failed
  // ASSERT leaves only this helper, but a fatal failure during SetUp keeps gtest from running the
  // test body.
  void link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (project + "/" + name).c_str()), 0) << name;
  }
  // The project's names, a temporary file included.
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(project)) all.push_back(entry.path().filename());
    // directory_iterator gives no fixed order, and the result is compared as a whole list.
    std::sort(all.begin(), all.end());
    return all;
  }

  TempDir root;
  std::string project;
  std::string outside;
};

TEST_F(HostileProject, TheReaderNeverLeavesTheProject) {
  struct Case {
    std::string path;
    ProjectEntry kind;
    // Holds no value where the read must be refused.
    std::optional<std::string> content;
  };
  // An absolute link is never resolved by the kernel's RESOLVE_BENEATH, even one that points
  // back inside; the path-prefix check (kernels without openat2) follows it there.
  const struct {
    Beneath rule;
    ProjectEntry absoluteInner;
  } rules[] = {{Beneath::Kernel, ProjectEntry::Link}, {Beneath::PathPrefix, ProjectEntry::File}};
  for (const auto& [rule, absoluteInner] : rules) {
    SCOPED_TRACE(rule == Beneath::Kernel ? "openat2" : "path prefix");
    // Built anew for each rule, because absolute-inner depends on it. A relative link that leads
    // to a file inside is followed and counts as File. Link stands for the other paths through
    // links, even one to a directory in the project, and also for a path that leaves by way of
    // "..".
    const Case cases[] = {
        {"plain", ProjectEntry::File, kInside},
        {"inner", ProjectEntry::File, kInside},
        {"sub/target", ProjectEntry::File, kInside},
        {"sub/../plain", ProjectEntry::File, kInside},
        {"absolute-inner", absoluteInner,
         absoluteInner == ProjectEntry::File ? std::optional<std::string>(kInside) : std::nullopt},
        {"out", ProjectEntry::Link, std::nullopt},
        {"up", ProjectEntry::Link, std::nullopt},
        {"through-sub", ProjectEntry::Link, std::nullopt},
        {"../outside/secret", ProjectEntry::Link, std::nullopt},
        {"dir-link/../../outside/secret", ProjectEntry::Link, std::nullopt},
        {"dangling", ProjectEntry::Link, std::nullopt},
        {"loop", ProjectEntry::Link, std::nullopt},
        {"dir-link", ProjectEntry::Link, std::nullopt},
        {"proc", ProjectEntry::Link, std::nullopt},
        {"magic", ProjectEntry::Link, std::nullopt},
        {"zero", ProjectEntry::Link, std::nullopt},
        {"fifo", ProjectEntry::Special, std::nullopt},
        {"sub", ProjectEntry::Directory, std::nullopt},
        {"missing", ProjectEntry::Missing, std::nullopt},
    };
    const ProjectDir dir(project, rule);
    ASSERT_TRUE(dir.isOpen());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      // The three calls must agree: there is content exactly where look() says File. The limit of
      // 3 makes readHead return "ins".
      EXPECT_EQ(dir.look(c.path), c.kind);
      EXPECT_EQ(dir.readAll(c.path, 1 << 20), c.content);
      EXPECT_EQ(dir.readHead(c.path, 3),
                c.content ? std::optional<std::string>(c.content->substr(0, 3)) : std::nullopt);
    }
  }
}

// The reader never blocks on a FIFO and keeps to its limits.
TEST_F(HostileProject, LimitsAndFifos) {
  root.write("project/big", std::string(5000, 'x'));
  // The thread may outlive the test if the read hangs, so it shares ownership of the promise and
  // takes its own copy of the path.
  auto done = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = done->get_future();
  // Detached, because joining a blocked thread would hang the test itself.
  std::thread([done, path = project] { done->set_value(ProjectDir(path).readAll("fifo", 100)); }).detach();
  // Must end the test on a timeout: get() below would wait without limit.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "a FIFO blocked the read";
  EXPECT_EQ(future.get(), std::nullopt);

  const ProjectDir dir(project);
  // readHead cuts a longer file without an error, while readAll gives all or nothing: 5000 bytes
  // pass a limit of 5000, and a limit of 4999 yields no value rather than a shortened text.
  EXPECT_EQ(dir.readHead("big", 3000), std::string(3000, 'x'));
  EXPECT_EQ(dir.readAll("big", 5000), std::string(5000, 'x'));
  EXPECT_EQ(dir.readAll("big", 4999), std::nullopt);
}

// A file a walk has just listed is read relative to the walk's directory: a regular file only,
// never through a link (not even one inside the project), never a FIFO (without blocking) or a
// directory, nothing but a plain name, and within the limit.
TEST_F(HostileProject, AListedFileIsReadBesideItsDirectoryAndOnlyWhenRegular) {
  root.write("project/big", std::string(5000, 'x'));
  const ProjectDir dir(project);
  // Both descriptors belong to the test and must stay open until the loop is done, as the threads
  // use them by number.
  const int top = ::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int sub = ::open((project + "/sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(top, 0);
  ASSERT_GE(sub, 0);
  // The descriptor decides where a name is looked up: target is found through sub and does not
  // exist directly in the project. sub/target is refused although the file is there, because the
  // name contains a slash.
  const struct {
    int dirFd;
    std::string name;
    std::optional<std::string> content;
  } cases[] = {
      {top, "plain", kInside},
      {sub, "target", kInside},
      {top, "inner", std::nullopt},
      {top, "out", std::nullopt},
      {top, "absolute-inner", std::nullopt},
      {top, "proc", std::nullopt},
      {top, "zero", std::nullopt},
      {top, "to-fifo", std::nullopt},
      {top, "fifo", std::nullopt},
      {top, "sub", std::nullopt},
      {top, "sub/target", std::nullopt},
      {top, "..", std::nullopt},
      {top, "missing", std::nullopt},
      {top, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = done->get_future();
    // Each case runs under its own deadline, so a read that hangs is reported with its name
    // instead of stopping the whole test run.
    std::thread([done, path = project, fd = c.dirFd, name = c.name] {
      done->set_value(ProjectDir(path).readListedFile(fd, name, 1 << 20));
    }).detach();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the read blocked";
    EXPECT_EQ(future.get(), c.content);
  }
  // The limit is inclusive, as with readAll.
  EXPECT_EQ(dir.readListedFile(top, "big", 5000), std::string(5000, 'x'));
  EXPECT_EQ(dir.readListedFile(top, "big", 4999), std::nullopt);
  ::close(top);
  ::close(sub);

  const ProjectDir proc("/proc/self");
  const int procFd = ::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // environ is a plain name and not a link, so the rules on names and links do not stop it; its
  // place on proc does.
  EXPECT_EQ(proc.readListedFile(procFd, "environ", 1 << 20), std::nullopt);
  ::close(procFd);
}

// A project directory on /proc is never read, whatever the names say.
TEST(ProjectReader, NothingOnProcIsRead) {
  const ProjectDir proc("/proc/self");
  // Opening the directory succeeds; it is the reads inside it that are refused.
  ASSERT_TRUE(proc.isOpen());
  EXPECT_EQ(proc.readAll("environ", 1 << 20), std::nullopt);
  EXPECT_EQ(proc.readHead("status", 100), std::nullopt);
  // stat() calls this entry a regular file, yet it is reported as Special.
  EXPECT_EQ(proc.look("status"), ProjectEntry::Special);
  const ProjectDir missing("/nonexistent-kest-project");
  // A directory that cannot be opened shows up here and as Missing or no value in the calls below,
  // not as an exception.
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.look("x"), ProjectEntry::Missing);
  EXPECT_EQ(missing.readAll("x", 10), std::nullopt);
}

TEST_F(HostileProject, TheWriterNeverWritesThroughALinkNorIntoASpecialFile) {
  using Reason = ProjectWriteError::Reason;
  // Stricter than the reader: inner stays inside the project and can be read, but is refused here.
  // to-fifo gives Link and not NotRegularFile, since the entry itself is judged and not what it
  // leads to.
  const struct {
    std::string name;
    std::optional<Reason> refused;  // nothing: written
  } cases[] = {
      {"plain", std::nullopt},
      {"new-file", std::nullopt},
      {"inner", Reason::Link},
      {"out", Reason::Link},
      {"up", Reason::Link},
      {"dangling", Reason::Link},
      {"loop", Reason::Link},
      {"dir-link", Reason::Link},
      {"to-fifo", Reason::Link},
      {"proc", Reason::Link},
      {"fifo", Reason::NotRegularFile},
      {"sub", Reason::NotRegularFile},
  };
  const ProjectDir dir(project);
  const std::vector<std::string> before = names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters for the written names: replaceProjectFile makes new-file, so
    // createProjectFile then finds a file and returns false, and readForUpdate sees the replaced
    // content. For a refused name each call must give the same reason.
    const WriteStatus replaced = replaceProjectFile(dir, c.name, "new\n", 0600);
    const auto created = createProjectFile(dir, c.name, "new\n", 0600);
    const auto read = readForUpdate(dir, c.name, 1 << 20);
    if (c.refused) {
      ASSERT_FALSE(replaced.ok());
      EXPECT_EQ(replaced.error().reason, *c.refused);
      ASSERT_FALSE(created.ok());
      EXPECT_EQ(created.error().reason, *c.refused);
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().reason, *c.refused);
      EXPECT_EQ(refusedWrite(dir, c.name)->reason, *c.refused);
    } else {
      // gtest evaluates the streamed text only when the check fails, so error() is not called on a
      // success.
      EXPECT_TRUE(replaced.ok()) << replaced.error().text();
      ASSERT_TRUE(created.ok()) << created.error().text();
      EXPECT_FALSE(*created) << "a file is there: left alone";
      ASSERT_TRUE(read.ok());
      EXPECT_EQ(*read, std::optional<std::string>("new\n"));
      EXPECT_FALSE(refusedWrite(dir, c.name).has_value());
      EXPECT_EQ(testing::readFile(project + "/" + c.name), "new\n");
    }
  }
  // Nothing outside changed, nothing was made where a link pointed, no temporary file is left.
  EXPECT_EQ(testing::readFile(outside + "/secret"), kSecret);
  // Would hold the new text if a write had gone through inner.
  EXPECT_EQ(testing::readFile(project + "/sub/target"), kInside);
  EXPECT_FALSE(fs::exists(project + "/gone"));
  std::vector<std::string> expected = before;
  // The only name that may be added; a temporary file left behind would make the lists differ.
  expected.push_back("new-file");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
  // A rename over the name would turn the link into a regular file and still leave the secret
  // unchanged, so the link needs its own check.
  EXPECT_TRUE(fs::is_symlink(project + "/out"));
  EXPECT_TRUE(fs::is_fifo(outside + "/fifo"));
}

TEST(ProjectWriter, ModesRefusalTextsAndFailures) {
  TempDir dir;
  const ProjectDir project(dir.path());
  auto created = createProjectFile(project, "a", "x", 0644);
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(*created);
  // Set by chmod because the mode of a new file depends on the umask. 0640 differs from both 0644
  // and 0600, so the check below shows which mode was taken.
  ASSERT_EQ(::chmod(dir.file("a").c_str(), 0640), 0);
  ASSERT_TRUE(replaceProjectFile(project, "a", "y", 0600).ok());
  EXPECT_EQ(fs::status(dir.file("a")).permissions(), static_cast<fs::perms>(0640)) << "the old mode is kept";
  // There is no earlier file whose mode could be kept, so the one passed in applies.
  ASSERT_TRUE(replaceProjectFile(project, "b", "z", 0600).ok());
  EXPECT_EQ(fs::status(dir.file("b")).permissions(), static_cast<fs::perms>(0600));
  // A missing file is a success with an empty value, which callers can tell apart from a failed
  // read.
  auto absent = readForUpdate(project, "c", 10);
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->has_value());
  // The file holds one byte, so a limit of 0 is already exceeded.
  auto large = readForUpdate(project, "a", 0);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error().reason, ProjectWriteError::Reason::Failed);

  using Reason = ProjectWriteError::Reason;
  // The second argument is a prefix for Failed alone: the x appears in none of these three lines.
  // InvalidValue takes the third member as the name of the key.
  EXPECT_EQ(writeFailureLine({Reason::Link, ".kest.yml", ""}, "x"),
            "  .kest.yml là liên kết (symlink) — không ghi qua liên kết");
  EXPECT_EQ(writeFailureLine({Reason::NotRegularFile, "Dockerfile", ""}, "x"),
            "  Dockerfile không phải file thường — không ghi vào đó");
  EXPECT_EQ(writeFailureLine({Reason::InvalidValue, ".kest.yml", "app_id"}, "x"),
            "  Giá trị app_id không hợp lệ — không ghi .kest.yml");
  EXPECT_EQ(writeFailureLine({Reason::Failed, "Dockerfile", "open Dockerfile: Permission denied"}, "  P: "),
            "  P: open Dockerfile: Permission denied");

  // The object can be made for a directory that does not exist. The write then fails with the full
  // path and the system's text, and does not create the directory.
  const ProjectDir missing(dir.file("none"));
  const WriteStatus failed = replaceProjectFile(missing, "Dockerfile", "x", 0644);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().detail, "open " + dir.file("none") + "/Dockerfile: No such file or directory");
  EXPECT_FALSE(fs::exists(dir.file("none")));
}

}  // namespace
}  // namespace kest
