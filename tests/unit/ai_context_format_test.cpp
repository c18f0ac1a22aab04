// The formatted layout of a whole answer, and the project context sent with every question.
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ai/chat_transport.h"
#include "fake_context.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

TEST(PrintFormattedAI, ColoursFencesCommandLinesAndHeadings) {
  testing::FakeWorld world;
  world.ctx.color = true;
  printFormattedAI(world.ctx, "xin\n```\n  $ docker ps\nnpm i\n```\n# Bước\n### ba\n$ ls\n## hai");
  EXPECT_EQ(world.out(),
            "  \x1b[35mAI ›\x1b[0m xin\n"
            "       \x1b[90m```\x1b[0m\n"
            "       \x1b[32m  $ docker ps\x1b[0m\n"
            "       \x1b[33mnpm i\x1b[0m\n"
            "       \x1b[90m```\x1b[0m\n"
            "       \x1b[1m# Bước\x1b[0m\n"
            "       ### ba\n"
            "       \x1b[32m$ ls\x1b[0m\n"
            "       \x1b[1m## hai\x1b[0m\n");
}

TEST(PrintFormattedAI, WithoutColourAndWithATrailingNewline) {
  testing::FakeWorld world;
  printFormattedAI(world.ctx, "một\n  ```go\nhai\n");
  // "  ```go" is no fence (the line as it stands does not begin with backticks).
  EXPECT_EQ(world.out(), "  AI › một\n         ```go\n       hai\n       \n");
}

class ChatContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    dir = root + "/shop";
    fs::create_directories(dir);
    world.ctx.cwd = dir;
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(dir + "/" + name, std::ios::binary) << content;
  }

  testing::TempDir scratch;
  std::string root;
  std::string dir;
  testing::FakeWorld world;
};

TEST_F(ChatContextTest, FilesInListOrderCutTo3000BytesThenTheListing) {
  write("package.json", "{}");
  std::string big(2999, 'a');
  big += "\xc3\xa9tail";  // the cut falls inside the two-byte letter
  write("Dockerfile", big);
  write("Procfile", "web: node .");
  write("README.md", "hi");
  fs::create_directories(dir + "/src");
  fs::create_directories(dir + "/node_modules");
  fs::create_directories(dir + "/vendor");
  fs::create_directories(dir + "/__pycache__");
  fs::create_directories(dir + "/.git");
  write(".env", "SECRET=1");
  write(".env.example", "A=");
  write("Zeta", "");
  fs::create_symlink(dir + "/src", dir + "/link");

  auto items = collectChatContext(world.ctx);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].name, "Dockerfile");
  EXPECT_EQ(items[0].content, big.substr(0, 3000));
  EXPECT_EQ(items[1].name, "package.json");
  EXPECT_EQ(items[2].name, "Procfile");
  EXPECT_EQ(items[2].content, "web: node .");
  EXPECT_EQ(items[3].name, "Directory: shop");
  // Byte order, directories marked, the link to a directory shown as a link, excluded names
  // left out.
  EXPECT_EQ(items[3].content,
            ".env.example\nDockerfile\nProcfile\nREADME.md\nZeta\nlink -> (link)\npackage.json\nsrc/");
}

TEST_F(ChatContextTest, HiddenEntriesAndNodeModulesGiveNoDirectoryItem) {
  fs::create_directories(dir + "/node_modules");
  write(".hidden", "x");
  fs::create_directories(dir + "/.kest");
  EXPECT_TRUE(collectChatContext(world.ctx).empty());
  write(".env.example", "");
  auto items = collectChatContext(world.ctx);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "Directory: shop");
  EXPECT_EQ(items[0].content, ".env.example");
}

TEST_F(ChatContextTest, UnreadableFilesAreLeftOut) {
  fs::create_directories(dir + "/Dockerfile");  // a directory of that name
  ASSERT_EQ(::mkfifo((dir + "/go.mod").c_str(), 0644), 0);
  write("package.json", "{}");
  ::chmod((dir + "/package.json").c_str(), 0);
  bool root_user = ::geteuid() == 0;
  auto items = collectChatContext(world.ctx);
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.name);
  if (root_user) {
    EXPECT_EQ(names, (std::vector<std::string>{"package.json", "Directory: shop"}));
  } else {
    EXPECT_EQ(names, (std::vector<std::string>{"Directory: shop"}));
  }
  EXPECT_EQ(items.back().content, "Dockerfile/\ngo.mod\npackage.json");
}

// The files of a cloned repository may be links to the user's own secrets: only a link that
// stays inside the project and ends at a regular file is read; every other one is listed as a
// link and its target never read.
TEST_F(ChatContextTest, LinksOutOfTheProjectAreListedNotRead) {
  const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjE\n";
  const std::string aws = "[default]\naws_secret_access_key = wJalrXUtnFEMI/K7MDENG\n";
  std::ofstream(root + "/id_ed25519") << key;
  std::ofstream(root + "/credentials") << aws;
  fs::create_symlink(root + "/id_ed25519", dir + "/package.json");
  fs::create_symlink("../credentials", dir + "/requirements.txt");
  fs::create_symlink("/proc/self/environ", dir + "/Procfile");
  fs::create_symlink("/dev/zero", dir + "/go.mod");
  fs::create_symlink(dir + "/gone", dir + "/Gemfile");
  fs::create_directories(dir + "/docker");
  write("docker/Dockerfile", "FROM nginx\n");
  fs::create_symlink("docker/Dockerfile", dir + "/Dockerfile");

  auto items = collectChatContext(world.ctx);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "Dockerfile");
  EXPECT_EQ(items[0].content, "FROM nginx\n");
  EXPECT_EQ(items[1].content,
            "Dockerfile\nGemfile -> (link)\nProcfile -> (link)\ndocker/\ngo.mod -> (link)\n"
            "package.json -> (link)\nrequirements.txt -> (link)");
  for (const auto& item : items) {
    EXPECT_EQ(item.content.find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(item.content.find("wJalrXUtnFEMI"), std::string::npos);
    EXPECT_EQ(item.content.find("PATH="), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir + "/gone"));
}

// The listing is sorted on keys taken after the prefix that all names share; the order must
// still be plain byte order whatever the names: prefixes of other names, names that differ
// only past the key's eight bytes, bytes above 0x7F, a single name.
TEST_F(ChatContextTest, ListingIsInByteOrderForNamesSharingLongPrefixes) {
  const std::vector<std::vector<std::string>> sets = {
      {"module-0000010.ts", "module-0000002.ts", "module-00000", "module-0000001.tsx", "module-0000001.ts",
       "module-0000001.ts.map", "module-0000001", "module-"},
      {"same-prefix-12345678-b", "same-prefix-12345678-a", "same-prefix-12345678", "same-prefix-1234567",
       "same-prefix-12345679"},
      {"\xc3\xa9t\xc3\xa9", "zeta", "\xc3\xa9", "Zeta", "\xff", "a\x7f", "a\x80", "a"},
      {"x-aaaaaaaa-2", "x-aaaaaaaa-10", "x-aaaaaaaa-1", "x-b", "x-aaaaaaaa"},
      {"only-one"},
  };
  for (const auto& names : sets) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& name : names) write(name, "");
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::string expected;
    for (const std::string& name : sorted) expected += (expected.empty() ? "" : "\n") + name;
    auto items = collectChatContext(world.ctx);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].content, expected);
  }
}

TEST_F(ChatContextTest, AMissingDirectoryGivesNothing) {
  world.ctx.cwd = root + "/gone";
  EXPECT_TRUE(collectChatContext(world.ctx).empty());
}

}  // namespace
}  // namespace kest
