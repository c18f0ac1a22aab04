// Hostile input found by fuzzing and fault runs, at the level of the readers themselves:
// replies nested deep enough to overflow the stack, and files that never end.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "api/client.h"
#include "detect/file_probes.h"
#include "fake_transport.h"
#include "run_binary.h"
#include "util/file_io.h"
#include "util/json_decode.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

std::string nested(size_t depth, char open, char close, const std::string& inner = "1") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(DeepJsonTest, NestingUpToTheLimitParsesAndBeyondReadsAsNotJson) {
  EXPECT_TRUE(decode::parse(nested(512, '[', ']')).is_array());
  EXPECT_TRUE(decode::parse(nested(513, '[', ']')).is_discarded());
  // Objects count like arrays, and so do both mixed.
  std::string objects;
  for (int i = 0; i < 600; ++i) objects += R"({"a":[)";
  EXPECT_TRUE(decode::parse(objects + "1" + std::string(600, ']')).is_discarded());
  // Brackets inside strings (escaped quotes included) are text, not nesting.
  const std::string text = R"({"s":"\"[[[[)" + std::string(5000, '[') + R"(","n":[1]})";
  auto value = decode::parse(text);
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value["n"][0], 1);
}

// Copying a value nested 200 000 levels deep overflowed the stack in the envelope decoding of
// every reply. Such a reply is now read as a body that is not an envelope.
TEST(DeepJsonTest, AReplyNestedTooDeepIsNotACrash) {
  auto http = std::make_shared<testing::FakeTransport>();
  const std::string body = R"({"status":"Success","data":)" + nested(200000, '[', ']') + "}";
  http->reply("GET", "/api/container-apps", 200, body);
  Client client("http://kest.test/api", "tok", std::chrono::seconds(5), http);
  auto reply = client.get("/container-apps");
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(reply->unreadable, "nested more than 512 levels deep");
  auto data = reply->decodeData(DataShape::Any);
  ASSERT_FALSE(data.ok());
  EXPECT_EQ(data.error().message, "invalid response: nested more than 512 levels deep");

  std::string errors;
  for (int i = 0; i < 200000; ++i) errors += R"({"e":)";
  http->reply("GET", "/api/user", 200,
              R"({"message":"m","errors":)" + errors + "1" + std::string(200000, '}') + "}");
  auto user = client.get("/user");
  ASSERT_TRUE(user.ok()) << user.error().message;
  EXPECT_FALSE(user->errors.has_value());
  EXPECT_EQ(user->message, "");
}

// One byte that is not UTF-8 in a name once made the whole reply unreadable: the apps list
// came out empty and a log came out blank. Such bytes now read as U+FFFD.
TEST(BadUtf8ReplyTest, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  auto value = decode::parse("{\"name\":\"caf\xe9\",\"logs\":\"ok\\nbin \xff\xfe end\",\"n\":1}");
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(decode::text(value, "name"), "caf\xEF\xBF\xBD");
  EXPECT_EQ(decode::text(value, "logs"), "ok\nbin \xEF\xBF\xBD\xEF\xBF\xBD end");
  EXPECT_EQ(decode::integer(value, "n"), 1);
  // Text that is not JSON stays not JSON, with or without such bytes.
  EXPECT_TRUE(decode::parse("{\"name\":\xff").is_discarded());
  EXPECT_TRUE(decode::parse("not json").is_discarded());
}

class NeverEndingFilesTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
};

// A FIFO once blocked open() until a writer came; /dev/zero would be read until memory ran out.
TEST_F(NeverEndingFilesTest, OnlyRegularFilesAreRead) {
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.file("zero");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);

  const auto start = std::chrono::steady_clock::now();
  const ProjectDir project(dir.path());
  for (const std::string& path : {fifo, zero}) {
    auto whole = readWholeFile(path);
    ASSERT_FALSE(whole.ok()) << path;
    EXPECT_EQ(whole.error().message, "read " + path + ": not a regular file");
    const std::string name = fs::path(path).filename();
    EXPECT_FALSE(readFileText(project, name).has_value()) << path;
    EXPECT_FALSE(containsInFile(project, name, "x")) << path;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A directory keeps its own error; a regular file (through a link too) is read as before.
  fs::create_directory(dir.file("d"));
  auto directory = readWholeFile(dir.file("d"));
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().message, "read " + dir.file("d") + ": Is a directory");
  dir.write("plain", "text");
  ASSERT_EQ(::symlink("plain", dir.file("link").c_str()), 0);
  auto plain = readWholeFile(dir.file("link"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "text");
  EXPECT_EQ(readFileText(project, "link"), "text");
}

}  // namespace
}  // namespace kest
