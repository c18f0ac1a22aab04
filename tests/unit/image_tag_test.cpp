// The tag and labels of each build: the time and revision in the tag, the remote URL made safe
// for a label, git asked only as far as it answers, and a digest of the project without git.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "commands/build_tag.h"
#include "deploy/image_tag.h"
#include "fake_context.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using Labels = std::vector<std::pair<std::string, std::string>>;

// 2027-01-04 09:05:07.250 UTC: one-digit fields show their zeros.
const auto kTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'799'053'507'250));
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(ImageTag, TheTagIsTheUtcTimeAndTheRevisionOrTheDigest) {
  EXPECT_EQ(tagTime(kTime), "20270104-090507");
  EXPECT_EQ(createdTime(kTime), "2027-01-04T09:05:07Z");

  const ImageBuild fromGit = describeBuild(kTime, "1a2b3c4", "", "https://example.test/o/r.git");
  EXPECT_EQ(fromGit.tag, "20270104-090507-1a2b3c4");
  EXPECT_EQ(fromGit.labels, (Labels{{"org.opencontainers.image.revision", "1a2b3c4"},
                                    {"org.opencontainers.image.created", "2027-01-04T09:05:07Z"},
                                    {"org.opencontainers.image.source", "https://example.test/o/r.git"}}));
  // A longer short sha (git lengthens an ambiguous one) keeps seven in the tag, all in the label.
  EXPECT_EQ(describeBuild(kTime, "1a2b3c4d5", "", std::nullopt).tag, "20270104-090507-1a2b3c4");

  const ImageBuild fromContent = describeBuild(kTime, std::nullopt, kDigest, std::nullopt);
  EXPECT_EQ(fromContent.tag, "20270104-090507-0123456");
  EXPECT_EQ(fromContent.labels, (Labels{{"org.opencontainers.image.created", "2027-01-04T09:05:07Z"}}));
}

TEST(ImageTag, OnlyAPublicFormOfTheRemoteBecomesTheSource) {
  const struct {
    std::string remote;
    std::optional<std::string> source;
  } cases[] = {
      {"https://github.example/org/repo.git", "https://github.example/org/repo.git"},
      {"https://user:p4ss@git.example/org/repo.git", "https://git.example/org/repo.git"},
      {"https://ghp_token@git.example/org/repo", "https://git.example/org/repo"},
      {"http://a:b@c@git.example:8080/r", "http://git.example:8080/r"},
      {"https://git.example/r?private_token=x#frag", "https://git.example/r"},
      {"ssh://git@git.example:22/org/repo.git", "ssh://git.example:22/org/repo.git"},
      {"git@git.example:org/repo.git", "git@git.example:org/repo.git"},
      {"user:secret@git.example:org/repo.git", std::nullopt},
      {"file:///home/me/repo", std::nullopt},
      {"/home/me/repo", std::nullopt},
      {"../repo", std::nullopt},
      {"git://git.example/repo", std::nullopt},
      {"ext::sh -c evil", std::nullopt},
      {"https://git.example/a b", std::nullopt},
      {"https://git.example/r\nx", std::nullopt},
      {"https://user:pw@", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(publicSourceUrl(c.remote), c.source) << c.remote;
}

class BuildTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.ctx.cwd = dir.path();
    world.clock.current = kTime;
  }
  // git answers as `answer` does for rev-parse; remote.origin.url is `remote`.
  void gitAnswers(ProcessResult revParse, std::string remote = {}) {
    world.procs.handler = [revParse, remote](const ProcessSpec& spec) {
      if (spec.argv.back() == "HEAD") return revParse;
      return remote.empty() ? testing::exited(1) : testing::exited(0, remote + "\n");
    };
  }

  testing::TempDir dir;
  testing::FakeWorld world;
};

TEST_F(BuildTagTest, AWorkTreeGivesItsCommitAndItsRemote) {
  gitAnswers(testing::exited(0, "ABCDEF1\n"), "https://me:pw@git.example/o/r.git");
  const ImageBuild build = nextImageBuild(world.ctx, "");
  EXPECT_EQ(build.tag, "20270104-090507-abcdef1");
  EXPECT_EQ(build.labels, (Labels{{"org.opencontainers.image.revision", "abcdef1"},
                                  {"org.opencontainers.image.created", "2027-01-04T09:05:07Z"},
                                  {"org.opencontainers.image.source", "https://git.example/o/r.git"}}));
  ASSERT_EQ(world.procs.calls.size(), 2u);
  EXPECT_EQ(world.procs.calls[0].timeLimit, std::chrono::seconds(10));
  EXPECT_EQ(world.procs.calls[0].output, ProcessSpec::Output::Capture);
}

// No git program, no repository, a git that hangs, an answer that is no sha: the digest of the
// project instead, and no revision or source label.
TEST_F(BuildTagTest, WithoutACommitTheProjectsDigestNamesTheBuild) {
  dir.write("Dockerfile", "FROM scratch\n");
  const std::string digest = projectContentDigest(dir.path());
  ProcessResult missing;  // never started
  ProcessResult timedOut = testing::exited(0, "abcdef1\n");
  timedOut.timedOut = true;
  for (const ProcessResult& answer :
       {missing, testing::exited(128, "fatal: not a git repository\n"), timedOut, testing::exited(0, "\n"),
        testing::exited(0, "warning: abc\n"), testing::exited(0, "abc12\n")}) {
    world.procs.calls.clear();
    gitAnswers(answer, "https://git.example/o/r.git");
    const ImageBuild build = nextImageBuild(world.ctx, "");
    EXPECT_EQ(build.tag, "20270104-090507-" + digest.substr(0, 7)) << answer.output;
    EXPECT_EQ(build.labels, (Labels{{"org.opencontainers.image.created", "2027-01-04T09:05:07Z"}}));
    EXPECT_EQ(world.procs.calls.size(), 1u);  // no remote asked for
  }
}

TEST_F(BuildTagTest, TheDigestFollowsTheFilesNamesAndContentsOnly) {
  testing::TempDir other;
  dir.write("Dockerfile", "FROM scratch\n");
  dir.write("src/app.js", "console.log(1)\n");
  other.write("src/app.js", "console.log(1)\n");
  other.write("Dockerfile", "FROM scratch\n");
  // The same files in another place, written in another order, and a .git of its own.
  other.write(".git/HEAD", "ref: refs/heads/main\n");
  const std::string digest = projectContentDigest(dir.path());
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(projectContentDigest(other.path()), digest);
  // The project file changes with every deploy, not with what is built.
  other.write(".kest.yml", "name: web\ntag: 20270104-090507-0123456\n");
  EXPECT_EQ(projectContentDigest(other.path()), digest);

  dir.write("src/app.js", "console.log(2)\n");
  const std::string changed = projectContentDigest(dir.path());
  EXPECT_NE(changed, digest);
  fs::rename(dir.path() + "/src/app.js", dir.path() + "/src/main.js");
  const std::string renamed = projectContentDigest(dir.path());
  EXPECT_NE(renamed, changed);
  // A link is never followed nor read: what it points at counts for nothing.
  fs::create_symlink("/etc/hostname", dir.path() + "/link");
  EXPECT_EQ(projectContentDigest(dir.path()), renamed);
}

// Two builds of the same content in the same second: the second waits for the next second.
TEST_F(BuildTagTest, ABuildInTheSecondOfTheRecordedTagWaitsForTheNextSecond) {
  gitAnswers(testing::exited(0, "abcdef1\n"));
  const ImageBuild first = nextImageBuild(world.ctx, "");
  EXPECT_TRUE(world.clock.sleeps.empty());
  const ImageBuild second = nextImageBuild(world.ctx, first.tag);
  EXPECT_EQ(second.tag, "20270104-090508-abcdef1");
  ASSERT_EQ(world.clock.sleeps.size(), 1u);
  EXPECT_EQ(world.clock.sleeps[0], std::chrono::milliseconds(750));
  EXPECT_EQ(nextImageBuild(world.ctx, first.tag).tag, second.tag);  // another second: no wait
  EXPECT_EQ(world.clock.sleeps.size(), 1u);
}

}  // namespace
}  // namespace kest
