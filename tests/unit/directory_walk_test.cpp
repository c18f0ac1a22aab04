// The one directory walker: what a listing hands out, the order and the paths of a walk, and
// that neither a link nor a directory swapped for a link mid-walk takes it out of the tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"
#include "util/directory_walk.h"
#include "util/fd.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

int openPath(const std::string& dir) { return ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

std::map<std::string, EntryType> listed(int baseFd, const std::string& relative = {}) {
  std::map<std::string, EntryType> entries;
  DirectoryListing listing(baseFd, relative);
  while (const auto entry = listing.next()) entries.emplace(std::string(entry->name()), entry->type());
  return entries;
}

TEST(DirectoryListing, EveryEntryWithItsOwnTypeNeitherDotNorDotDot) {
  TempDir dir;
  dir.write("file.txt", "x");
  dir.write("sub/inner", "y");
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
  fs::create_symlink(dir.file("sub"), dir.file("to-dir"));
  fs::create_symlink(dir.file("file.txt"), dir.file("to-file"));
  fs::create_symlink("nowhere", dir.file("dangling"));
  Fd base(openPath(dir.path()));
  ASSERT_GE(base.get(), 0);

  const std::map<std::string, EntryType> expected = {
      {"dangling", EntryType::Link}, {"file.txt", EntryType::File}, {"pipe", EntryType::Other},
      {"sub", EntryType::Directory}, {"to-dir", EntryType::Link},   {"to-file", EntryType::Link}};
  EXPECT_EQ(listed(base.get()), expected);
  EXPECT_EQ(listed(base.get(), "sub"), (std::map<std::string, EntryType>{{"inner", EntryType::File}}));
}

// A listing beneath the base never goes through a link nor above the base, whichever way the
// path is looked up (the kernel's openat2, or one element at a time where it has none).
TEST(DirectoryListing, ADirectoryIsOpenedOnlyBeneathAndNeverThroughALink) {
  TempDir outside;
  outside.write("secret/id_rsa", "key");
  TempDir dir;
  dir.write("a/b/c.txt", "x");
  fs::create_symlink(outside.path(), dir.file("out"));
  fs::create_symlink(dir.file("a"), dir.file("alias"));
  fs::create_symlink("b", dir.file("a/b-link"));
  Fd base(openPath(dir.file("a")));
  ASSERT_GE(base.get(), 0);

  const struct {
    std::string relative;
    bool opens;
  } cases[] = {
      {"", true},
      {".", true},
      {"b", true},
      {"b/", true},
      {"./b", true},
      {"b-link", false},
      {"../out", false},
      {"../out/secret", false},
      {"..", false},
      {"b/../..", false},
      {outside.path(), false},
      {"missing", false},
      {"b/c.txt", false},
  };
  for (BeneathLookup lookup : {BeneathLookup::Kernel, BeneathLookup::ByElements}) {
    for (const auto& c : cases) {
      const Fd fd(openDirectoryBeneath(base.get(), c.relative, lookup));
      EXPECT_EQ(static_cast<bool>(fd), c.opens)
          << "\"" << c.relative << "\" by " << (lookup == BeneathLookup::Kernel ? "openat2" : "elements");
    }
  }
  // From the project's own directory: the links there are not followed either.
  Fd top(openPath(dir.path()));
  for (BeneathLookup lookup : {BeneathLookup::Kernel, BeneathLookup::ByElements}) {
    for (const std::string relative : {"out", "out/secret", "alias", "alias/b"}) {
      const Fd fd(openDirectoryBeneath(top.get(), relative, lookup));
      EXPECT_FALSE(fd) << relative;
    }
  }
}

TEST(DirectoryListing, ADirectoryThatCannotBeOpenedListsNothing) {
  TempDir dir;
  dir.write("file", "x");
  Fd base(openPath(dir.path()));
  for (const std::string relative : {"file", "missing"}) {
    DirectoryListing listing(base.get(), relative);
    EXPECT_FALSE(listing.isOpen()) << relative;
    EXPECT_EQ(listing.fd(), -1);
    EXPECT_FALSE(listing.next().has_value()) << relative;
  }
  DirectoryListing closed(-1);
  EXPECT_FALSE(closed.next().has_value());
}

// A directory its owner may read but not search (mode 0444) is still listed, as opendir lists it.
TEST(DirectoryListing, AReadableDirectoryThatCannotBeSearchedIsListed) {
  if (::geteuid() == 0) GTEST_SKIP() << "root searches every directory";
  TempDir dir;
  dir.write("shut/a", "");
  dir.write("shut/b", "");
  Fd base(openPath(dir.file("shut")));
  ASSERT_EQ(::chmod(dir.file("shut").c_str(), 0444), 0);
  std::vector<std::string> names;
  DirectoryListing listing(base.get());
  while (const auto entry = listing.next()) names.emplace_back(entry->name());
  ::chmod(dir.file("shut").c_str(), 0755);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

struct Met {
  std::string path;
  std::string directory;
  int depth;  // the state handed down: the directory's depth
  bool operator==(const Met&) const = default;
};

// Breadth first: a directory's entries before any of its subdirectories', subdirectories in
// the order they were met; each entry with its directory and whole path, and the state of the
// directory it is in; a directory left out by the visitor, and links, are not entered.
TEST(WalkTree, BreadthFirstWithPathsAndTheStateOfEachDirectory) {
  TempDir dir;
  dir.write("top.txt", "");
  dir.write("a/one.txt", "");
  dir.write("a/deep/two.txt", "");
  dir.write("b/three.txt", "");
  dir.write("skip/hidden.txt", "");
  fs::create_symlink(dir.file("a"), dir.file("link"));
  Fd base(openPath(dir.path()));

  std::vector<Met> met;
  walkTree(base.get(), 0, [&](const TreeEntry& entry, const int& depth) -> std::optional<int> {
    met.push_back({std::string(entry.path), std::string(entry.directory), depth});
    // The descriptor is the directory's own: the entry can be looked at through it.
    struct stat st {};
    EXPECT_EQ(::fstatat(entry.directoryFd, std::string(entry.entry.name()).c_str(), &st, AT_SYMLINK_NOFOLLOW),
              0);
    if (entry.entry.name() == "skip") return std::nullopt;
    return depth + 1;  // offered for files and links too: only directories are entered
  });

  // Within one directory the file system's order; compare each directory's entries as a set.
  auto byDirectory = [](std::vector<Met> list) {
    std::stable_sort(list.begin(), list.end(), [](const Met& x, const Met& y) { return x.depth < y.depth; });
    std::map<std::string, std::vector<std::string>> groups;
    for (const Met& m : list) groups[m.directory].push_back(m.path);
    for (auto& [name, paths] : groups) std::sort(paths.begin(), paths.end());
    return groups;
  };
  const std::map<std::string, std::vector<std::string>> expected = {
      {"", {"a", "b", "link", "skip", "top.txt"}},
      {"a", {"a/deep", "a/one.txt"}},
      {"a/deep", {"a/deep/two.txt"}},
      {"b", {"b/three.txt"}},
  };
  EXPECT_EQ(byDirectory(met), expected);
  // Depths never go down along the walk, and each entry carries its directory's depth.
  for (std::size_t i = 0; i < met.size(); ++i) {
    if (i > 0) {
      EXPECT_GE(met[i].depth, met[i - 1].depth) << met[i].path;
    }
    const int slashes = static_cast<int>(std::count(met[i].path.begin(), met[i].path.end(), '/'));
    EXPECT_EQ(met[i].depth, slashes) << met[i].path;
  }
}

// A directory queued for later and then replaced, or one of its parents replaced, by a link
// to somewhere else is not listed through that link when its turn comes.
TEST(WalkTree, ADirectorySwappedForALinkBeforeItsTurnIsPassedOver) {
  TempDir outside;
  outside.write("b/secret.txt", "");
  outside.write("c/secret.txt", "");
  for (const std::string swapped : {"a", "a/b"}) {
    SCOPED_TRACE(swapped);
    TempDir dir;
    dir.write("a/b/c/own.txt", "");
    Fd base(openPath(dir.path()));
    std::vector<std::string> paths;
    walkTree(base.get(), 0, [&](const TreeEntry& entry, const int&) -> std::optional<int> {
      paths.emplace_back(entry.path);
      if (std::string(entry.path) == swapped + "/" + (swapped == "a" ? "b" : "c")) {
        // Queued; now its parent goes, and a link to the outside takes the parent's place.
        fs::rename(dir.file(swapped), dir.file(swapped + ".moved"));
        fs::create_symlink(outside.path(), dir.file(swapped));
      }
      return 0;
    });
    for (const std::string& path : paths) EXPECT_EQ(path.find("secret"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace kest
