// `analyze` and aiGenDockerfile against a scripted service, in a temporary project directory.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client.h"
#include "cli/execute.h"
#include "core/session.h"
#include "detect/ai_dockerfile.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the analyze command and aiGenDockerfile in a real temporary directory and checks the
// printed text, the request body and the files left on disk. The fixture keeps a home and a
// project directory under one scratch root; restart() replaces the fake world and the transport
// but leaves the directories alone, so a looping test has to reset the files it depends on. A
// reply must be queued after the last restart() and before the run, or it is lost with the old
// transport. The second fixture reuses all of this and calls aiGenDockerfile through a Client of
// its own.
const std::string kRoute = "/api/container-apps/ai-analyze";
// What a spinner writes to erase itself: back to the line start, 62 blanks, back again. It has to
// match byte for byte, or withoutSpinners finds no end and leaves the frames in.
const std::string kClear = "\r" + std::string(62, ' ') + "\r";

// The output with every spinner run (its frames up to the clearing of its line) taken out.
std::string withoutSpinners(std::string text) {
  // Each pass cuts from the first frame through the clearing, so "a", frames, kClear, "b" becomes
  // "ab". The following text moves up to `at`, which is why the search resumes there without a
  // step. kClear begins with the same three characters, so a clearing without frames goes too.
  for (std::size_t at = text.find("\r  "); at != std::string::npos; at = text.find("\r  ", at)) {
    std::size_t end = text.find(kClear, at);
    // A spinner that was never cleared stays in the text, and an exact comparison of the output
    // then fails.
    if (end == std::string::npos) break;
    text.erase(at, end + kClear.size() - at);
  }
  return text;
}

// A file that cannot be opened reads as an empty string, so absence has to be checked with
// fs::exists.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Names are compared with their case, the first match wins, and a missing header gives an empty
// string.
std::string headerOf(const HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return {};
}

// Ends without a line feed. The saved file is expected to be this text plus one, and the framed
// listing then has no blank last line.
const std::string kDockerfile =
    "FROM node:20-alpine\n"
    "WORKDIR /app\n"
    "COPY package.json .\n"
    "RUN npm ci\n"
    "# run it\n"
    "EXPOSE 8080\n"
    "CMD [\"node\", \"index.js\"]";

// What the command prints for kDockerfile between the listing and the prompt, colour off.
const std::string kAnswerBlock =
    "  ✓ AI đã tạo Dockerfile!\n"
    "  🔌 Port: 8080\n"
    "  🤖 Model: kest-ai-1\n"
    "\n"
    "  ─── Dockerfile ───────────────────────────────────\n"
    "  FROM node:20-alpine\n"
    "  WORKDIR /app\n"
    "  COPY package.json .\n"
    "  RUN npm ci\n"
    "  # run it\n"
    "  EXPOSE 8080\n"
    "  CMD [\"node\", \"index.js\"]\n"
    "  ──────────────────────────────────────────────────\n"
    "\n";

// Follows a successful save only; it announces a newly created .dockerignore, so none may exist
// before the run.
const std::string kSavedTail =
    "  ✓ Đã lưu Dockerfile\n"
    "  ✓ .dockerignore đã tạo\n"
    "\n"
    "  Bước tiếp: kest-container deploy\n"
    "\n";

class AnalyzeCommandTest : public ::testing::Test {
 protected:
  // The paths are set first because writeConfig() and restart() build on them.
  void SetUp() override {
    root = scratch.path();
    project = root + "/project";
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(project);
    writeConfig(testing::kLoggedInConfig);
    restart();
  }

  void writeConfig(const std::string& text) { std::ofstream(root + "/home/.kest/config.json") << text; }
  // Creates missing parent directories, so a name like src/index.js works. The stream is a
  // temporary that closes at the end of the statement, so the content is on disk before the
  // command runs.
  void writeProjectFile(const std::string& name, const std::string& content) {
    fs::create_directories(fs::path(project + "/" + name).parent_path());
    std::ofstream(project + "/" + name, std::ios::binary) << content;
  }
  // A small Node project: one manifest with content, one plain file.
  void writeNodeProject() {
    writeProjectFile("package.json", "{\"name\":\"web\"}");
    writeProjectFile("README.md", "# web\n");
  }
  void replyDockerfile(const json& data) { http->replyData("POST", kRoute, data); }

  // Gives an empty terminal, environment and transport, and drops whatever was scripted or
  // captured before. The project files, the configuration file and the session stay. HOME points
  // into the scratch directory, so the command reads the configuration written here and not that
  // of the user running the tests.
  void restart(bool color = false) {
    http = std::make_shared<testing::FakeTransport>();
    world = std::make_unique<testing::FakeWorld>();
    world->env.vars["HOME"] = root + "/home";
    world->ctx.cwd = project;
    world->ctx.http = http;
    world->ctx.color = color;
  }
  // Empty input means end of input, which the overwrite question takes as a no.
  testing::RunOutcome analyze(const std::string& input = "") {
    world->term.input = input;
    return testing::runCommand(world->ctx, session, "analyze", {});
  }
  std::string out() const { return withoutSpinners(world->out()); }
  std::string dockerfile() const { return readFile(project + "/Dockerfile"); }

  // Declared before the other members and so destroyed after them: the directory outlives the
  // world and the transport that use it.
  testing::TempDir scratch;
  std::string root;
  std::string project;
  std::shared_ptr<testing::FakeTransport> http;
  std::unique_ptr<testing::FakeWorld> world;
  Session session;
};

const std::string kHeader = "\n🤖 AI Dockerfile Analyzer\n\n";
// A size is shown for an entry whose content is sent; README.md goes out by name with empty
// content. The 14 bytes are the length of {"name":"web"}.
const std::string kNodeListing =
    "  📁 Tìm thấy 2 files\n"
    "     • README.md\n"
    "     • package.json (14 bytes)\n"
    "\n";

TEST_F(AnalyzeCommandTest, SendsThePictureShowsTheAnswerAndSavesIt) {
  writeNodeProject();
  // Three files on disk give four entries, because the directory src/ is listed with its names as
  // an entry of its own.
  writeProjectFile("src/index.js", "require('x')");
  replyDockerfile({{"dockerfile", kDockerfile}, {"port", 8080}, {"model", "kest-ai-1"}});
  world->term.input = "";
  world->term.outIsTerminal = true;  // spinners animate only on a terminal
  // The extra words must have no effect on the output or the request.
  testing::runCommand(world->ctx, session, "analyze", {"ignored", "words"});

  // Both spinners were shown, each cleared before the next line.
  const std::string raw = world->out();
  // Looks at the raw output, since out() has the spinners removed.
  EXPECT_NE(raw.find("\r  ⠋ Đang quét dự án..." + kClear), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r  ⠋ 🤖 AI đang phân tích dự án..."), std::string::npos) << raw;
  EXPECT_EQ(out(), kHeader +
                       "  📁 Tìm thấy 4 files\n"
                       "     • README.md\n"
                       "     • package.json (14 bytes)\n"
                       "     • src/ (index.js)\n"
                       "     • src/index.js (12 bytes)\n"
                       "\n" +
                       kAnswerBlock + kSavedTail);

  // An ASSERT, because the lines below index the first request.
  ASSERT_EQ(http->calls(), std::vector<std::string>{"POST " + kRoute});
  const HttpRequest& request = http->requests[0];
  EXPECT_EQ(headerOf(request, "Authorization"), "Bearer tok");
  EXPECT_EQ(request.body,
            "{\"files\":["
            "{\"name\":\"README.md\",\"content\":\"\"},"
            "{\"name\":\"package.json\",\"content\":\"{\\\"name\\\":\\\"web\\\"}\"},"
            "{\"name\":\"src/ (index.js)\",\"content\":\"\"},"
            "{\"name\":\"src/index.js\",\"content\":\"require('x')\"}]}");

  EXPECT_EQ(dockerfile(), kDockerfile + "\n");
  // The mode of a newly created file; OverwriteKeepsTheModeOfTheOldFile covers one that was
  // already there.
  EXPECT_EQ(fs::status(project + "/Dockerfile").permissions(), static_cast<fs::perms>(0644));
}

TEST_F(AnalyzeCommandTest, ListingShowsTheCutLengthAndTheBodyRepairsACutLetter) {
  // 2999 ASCII bytes and a three-byte letter: the cut at 3000 leaves one byte of it.
  writeProjectFile("package.json", std::string(2999, 'a') + "ệ");
  replyDockerfile({{"dockerfile", "FROM scratch"}});
  analyze();
  // The listing counts bytes after the cut and before the repair: 3002 bytes become 3000. In the
  // body the one leftover byte turns into U+FFFD, which takes three bytes, so the content sent is
  // 3002 bytes long again.
  EXPECT_NE(out().find("     • package.json (3000 bytes)\n"), std::string::npos) << out();
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(*http->requests[0].body, "{\"files\":[{\"name\":\"package.json\",\"content\":\"" +
                                         std::string(2999, 'a') + "\xef\xbf\xbd\"}]}");
}

// Colour goes by the first characters of the raw line. Case and leading blanks count, but what
// follows the keyword does not: "EXPOSEd" is coloured like EXPOSE, while "  FROM b", "from c" and
// "run y" stay plain. The RUN line with its percent signs has to come out unchanged.
TEST_F(AnalyzeCommandTest, DockerfileLinesColouredByTheirExactBeginning) {
  writeNodeProject();
  // Switching to colour replaces the transport, so it has to come before the reply is queued; the
  // project files written above stay.
  restart(true);
  replyDockerfile({{"dockerfile",
                    "FROM a\n"
                    "  FROM b\n"
                    "from c\n"
                    "EXPOSEd\n"
                    "CMD x\n"
                    "RUN %s %d %v\n"
                    "COPY . .\n"
                    "#\n"
                    "ENV X=1\n"
                    "\n"
                    "run y\n"},
                   {"port", 3000},
                   {"model", "m"}});
  analyze();
  // In the expected text each reset stands after the line feed, so the coloured span includes the
  // end of its line.
  const std::string cyan = "\x1b[36m", yellow = "\x1b[33m", grey = "\x1b[90m", off = "\x1b[0m";
  const std::string expected = "\n\x1b[1m🤖 AI Dockerfile Analyzer\n" + off + "\n" + kNodeListing +
                               "\x1b[32m  ✓ AI đã tạo Dockerfile!\n" + off +
                               "  🔌 Port: 3000\n"
                               "  🤖 Model: m\n"
                               "\n"
                               "  ─── Dockerfile ───────────────────────────────────\n" +
                               cyan + "  FROM a\n" + off +
                               "    FROM b\n"
                               "  from c\n" +
                               cyan + "  EXPOSEd\n" + off + cyan + "  CMD x\n" + off + yellow +
                               "  RUN %s %d %v\n" + off + yellow + "  COPY . .\n" + off + grey + "  #\n" +
                               off +
                               "  ENV X=1\n"
                               "  \n"
                               "  run y\n"
                               "  \n"  // the piece after the final line feed
                               "  ──────────────────────────────────────────────────\n"
                               "\n"
                               "\x1b[32m  ✓ Đã lưu Dockerfile\n" +
                               off + "\x1b[32m  ✓ .dockerignore đã tạo\n" + off +
                               "\n"
                               "  Bước tiếp: kest-container deploy\n"
                               "\n";
  EXPECT_EQ(out(), expected);
}

TEST_F(AnalyzeCommandTest, ADockerfileEndingInALineFeedIsSavedWithTwo) {
  writeNodeProject();
  replyDockerfile({{"dockerfile", "FROM nginx\n"}, {"port", 80}, {"model", "m"}});
  analyze();
  // The line feed is added without regard to how the text ends, and nothing is trimmed.
  EXPECT_EQ(dockerfile(), "FROM nginx\n\n");
}

// The first word has to be y or Y exactly. Leading blanks and later words are ignored, so "  y
// please" agrees, while "yes" is a longer word and counts as a no.
TEST_F(AnalyzeCommandTest, OverwriteOnlyAfterAFirstWordY) {
  struct Case {
    std::string input;
    bool overwritten;
  };
  const std::string prompt = "  ⚠ Dockerfile đã tồn tại. Ghi đè? [y/N]: ";
  for (const Case& c : {
           Case{"y\n", true},
           Case{"Y\n", true},
           Case{"  y  please\n", true},
           Case{"y", true},  // a last line without a line feed still answers
           Case{"yes\n", false},
           Case{"\n", false},
           Case{"", false},  // end of input
           Case{"n\n", false},
           Case{"ý\n", false},
       }) {
    restart();
    writeNodeProject();
    // Put back in every round, because an accepted answer in an earlier round has replaced it.
    writeProjectFile("Dockerfile", "FROM old\n");
    // An accepted answer also leaves a .dockerignore behind, and kSavedTail expects it to be
    // created anew.
    fs::remove(project + "/.dockerignore");
    replyDockerfile({{"dockerfile", kDockerfile}, {"port", 8080}, {"model", "kest-ai-1"}});
    analyze(c.input);
    // The old Dockerfile is itself one of the listed entries, hence three files. The answer is
    // shown in full before the question, so this part is the same for a yes and a no.
    const std::string before = kHeader + "  📁 Tìm thấy 3 files\n" +
                               "     • Dockerfile\n"
                               "     • README.md\n"
                               "     • package.json (14 bytes)\n"
                               "\n" +
                               kAnswerBlock + prompt;
    if (c.overwritten) {
      EXPECT_EQ(out(), before + kSavedTail) << c.input;
      EXPECT_EQ(dockerfile(), kDockerfile + "\n") << c.input;
    } else {
      // After a no the output ends here: no .dockerignore line and no next step.
      EXPECT_EQ(out(), before + "  Bỏ qua. Dockerfile không thay đổi.\n") << c.input;
      EXPECT_EQ(dockerfile(), "FROM old\n") << c.input;
    }
  }
}

// --output json: the stack the project shows, the port and the Dockerfile as the AI wrote it;
// the listing and the framed Dockerfile are not shown.
TEST_F(AnalyzeCommandTest, JsonGivesTheStackThePortAndTheDockerfile) {
  writeNodeProject();
  replyDockerfile({{"dockerfile", kDockerfile}, {"port", 3000}, {"model", "kest-ai-1"}});
  world->ctx.color = true;
  // execute() takes the whole command line and returns the exit status, which runCommand in
  // analyze() does not go through with these options.
  EXPECT_EQ(execute(world->ctx, session, {"analyze", "-o", "json"}), 0) << world->term.stderrText;
  // Parsing the entire output shows that standard output holds the document and nothing else, even
  // with colour on. The Dockerfile in it lacks the line feed that the saved file gets.
  EXPECT_EQ(json::parse(world->out()),
            (json{{"stack", "Node.js"}, {"port", 3000}, {"dockerfile", kDockerfile}}));
  EXPECT_EQ(dockerfile(), kDockerfile + "\n");
  EXPECT_EQ(world->term.stderrText.find("Tìm thấy"), std::string::npos);
  EXPECT_EQ(world->term.stderrText.find("─── Dockerfile"), std::string::npos);

  // A project the detector does not know has no stack; a "no" at the overwrite question is
  // the user's choice (status 2) and gives no document.
  restart();
  // The Dockerfile saved by the first run is still there, so this run reaches the overwrite
  // question and its empty input answers no. README.md remains, so there is still something to
  // send.
  fs::remove(project + "/package.json");
  replyDockerfile({{"dockerfile", kDockerfile}, {"port", 3000}});
  Session fresh;
  EXPECT_EQ(execute(world->ctx, fresh, {"analyze", "-o", "json"}), 2);
  EXPECT_EQ(world->out(), "");
  // With the Dockerfile gone no question is asked, and the same reply now leads to status 0.
  fs::remove(project + "/Dockerfile");
  restart();
  replyDockerfile({{"dockerfile", kDockerfile}, {"port", 3000}});
  Session again;
  EXPECT_EQ(execute(world->ctx, again, {"analyze", "-o", "json"}), 0);
  EXPECT_TRUE(json::parse(world->out())["stack"].is_null());
}

TEST_F(AnalyzeCommandTest, OverwriteKeepsTheModeOfTheOldFile) {
  writeNodeProject();
  writeProjectFile("Dockerfile", "FROM old\n");
  // 0600 differs from the 0644 of a new file, so a replacement that did not carry the old mode
  // over would show.
  fs::permissions(project + "/Dockerfile", static_cast<fs::perms>(0600));
  replyDockerfile({{"dockerfile", "FROM new"}});
  analyze("y\n");
  EXPECT_EQ(dockerfile(), "FROM new\n");
  EXPECT_EQ(fs::status(project + "/Dockerfile").permissions(), static_cast<fs::perms>(0600));
}

TEST_F(AnalyzeCommandTest, ReplyWithoutADockerfile) {
  // A missing field, an empty string, a value of the wrong type and null data all count as no
  // Dockerfile, not as an error.
  for (const json& data :
       {json::object(), json{{"dockerfile", ""}, {"port", 80}}, json{{"dockerfile", 42}}, json(nullptr)}) {
    restart();
    writeNodeProject();
    replyDockerfile(data);
    // With y as input, a question asked by mistake would be accepted, and the check for the file
    // below would notice it.
    analyze("y\n");
    EXPECT_EQ(out(), kHeader + kNodeListing + "  ✕ AI không tạo được Dockerfile.\n") << data.dump();
    EXPECT_FALSE(fs::exists(project + "/Dockerfile"));
  }
  // Data that is no object is an unreadable reply, reported as a failed analysis.
  restart();
  writeNodeProject();
  replyDockerfile(json("FROM not-an-object"));
  analyze("y\n");
  EXPECT_EQ(out(),
            kHeader + kNodeListing +
                "  ✕ AI analyze thất bại: invalid response: expected an object as data, found a string\n"
                "  Dùng detect thường: kest-container deploy\n");
  EXPECT_FALSE(fs::exists(project + "/Dockerfile"));
}

TEST_F(AnalyzeCommandTest, MissingPortAndModelPrintZeroAndEmpty) {
  writeNodeProject();
  // The port is a string here. A value of the wrong type is treated as missing and not converted,
  // so it prints as 0; the absent model prints as nothing.
  replyDockerfile({{"dockerfile", "FROM x"}, {"port", "8080"}});
  analyze();
  EXPECT_NE(out().find("  ✓ AI đã tạo Dockerfile!\n  🔌 Port: 0\n  🤖 Model: \n\n"),
            std::string::npos)
      << out();
}

TEST_F(AnalyzeCommandTest, RequestFailureEndsWithTheErrorAndTheHint) {
  struct Case {
    std::function<void(testing::FakeTransport&)> script;
    std::string error;
  };
  // A transport failure, an HTTP error and a 401 are worded differently: the 500 carries the
  // reply's body, the 401 has a fixed text with the login hint.
  for (const Case& c : std::vector<Case>{
           {[](auto& t) { t.fail("POST", kRoute, "connection refused"); },
            "request failed: connection refused"},
           {[](auto& t) { t.reply("POST", kRoute, 500, "boom"); }, "server error (500): boom"},
           {[](auto& t) { t.reply("POST", kRoute, 401, "{}"); },
            "unauthorized: token expired or invalid. Run: kest-container login"},
       }) {
    restart(true);
    writeNodeProject();
    c.script(*http);
    analyze("y\n");
    // The listing is printed before the request and so stays above the error. The red ends after
    // the line feed, which leaves the hint plain.
    EXPECT_EQ(out(), "\n\x1b[1m🤖 AI Dockerfile Analyzer\n\x1b[0m\n" + kNodeListing +
                         "\x1b[31m  ✕ AI analyze thất bại: " + c.error +
                         "\n\x1b[0m  Dùng detect thường: kest-container deploy\n")
        << c.error;
    EXPECT_FALSE(fs::exists(project + "/Dockerfile"));
  }
}

TEST_F(AnalyzeCommandTest, NothingToSendMakesNoCall) {
  analyze();
  EXPECT_EQ(out(), kHeader + "  ✕ Không tìm thấy file dự án nào.\n");
  // Only hidden and skipped entries count as nothing, too.
  restart();
  writeProjectFile(".env", "A=1");
  writeProjectFile("node_modules/x/package.json", "{}");
  writeProjectFile("empty/.keep", "");
  // Writing .keep created the directory empty/; removing it again leaves a directory without
  // entries.
  fs::remove(project + "/empty/.keep");
  analyze();
  EXPECT_EQ(out(), kHeader + "  ✕ Không tìm thấy file dự án nào.\n");
  // Covers the second run only, because restart() replaced the first transport.
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(AnalyzeCommandTest, NotLoggedInSendsNothing) {
  // An empty token counts as not logged in, even though the endpoint is set.
  writeConfig(R"({"api_endpoint":"http://kest.test/api","token":""})");
  restart(true);
  writeNodeProject();
  analyze();
  // The whole output is this one line, so the login check comes before the heading and the scan.
  EXPECT_EQ(out(), "\x1b[31mChưa đăng nhập. Chạy: kest-container login\n\x1b[0m");
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(AnalyzeCommandTest, UnreadableConfigurationEndsTheCommand) {
  writeConfig("{not json");
  writeNodeProject();
  analyze();
  ASSERT_FALSE(out().empty());
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(out().rfind("✕ ", 0), 0u) << out();
  EXPECT_EQ(out().find("AI Dockerfile Analyzer"), std::string::npos);
  EXPECT_TRUE(http->requests.empty());
}

// A project file in the way of the Dockerfile or the .dockerignore analyze writes: a link,
// wherever it points (the question would name the link, not the file it replaces), or a
// special file. One red line before the AI is asked, status 1, nothing written anywhere.
TEST_F(AnalyzeCommandTest, ALinkOrSpecialFileInTheWayIsRefusedBeforeTheRequest) {
  const std::string outsideText = "# the user's own file\n";
  const struct {
    std::string what;
    std::string name;
    // Puts the obstacle at `path`; `outside` is an existing file beyond the project that a link
    // can point to.
    std::function<void(const std::string& path, const std::string& outside)> make;
    std::string line;
  } cases[] = {
      {"Dockerfile -> a file outside", "Dockerfile",
       [](const std::string& path, const std::string& outside) { fs::create_symlink(outside, path); },
       "  ✕ Dockerfile là liên kết (symlink) — không ghi qua liên kết\n"},
      {"dangling Dockerfile link", "Dockerfile",
       [](const std::string& path, const std::string& outside) {
         // The target does not exist, so a write through the link would create it; the check for
         // the .new file below looks for that.
         fs::create_symlink(outside + ".new", path);
       },
       "  ✕ Dockerfile là liên kết (symlink) — không ghi qua liên kết\n"},
      {"Dockerfile directory", "Dockerfile",
       [](const std::string& path, const std::string&) { fs::create_directory(path); },
       "  ✕ Dockerfile không phải file thường — không ghi vào đó\n"},
      {"Dockerfile FIFO", "Dockerfile",
       [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       "  ✕ Dockerfile không phải file thường — không ghi vào đó\n"},
      {".dockerignore -> a file outside", ".dockerignore",
       [](const std::string& path, const std::string& outside) { fs::create_symlink(outside, path); },
       "  ✕ .dockerignore là liên kết (symlink) — không ghi qua liên kết\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    // Each round leaves another kind of entry behind. remove_all deletes a link itself and not its
    // target.
    fs::remove_all(project);
    fs::create_directories(project);
    const std::string outside = root + "/outside-" + c.name;
    std::ofstream(outside) << outsideText;
    writeNodeProject();
    c.make(project + "/" + c.name, outside);
    replyDockerfile({{"dockerfile", "FROM x"}});
    EXPECT_EQ(analyze("y\n"), Outcome::Failed);
    const std::string text = out();
    // The refusal has to be the last line, set off by a blank one.
    EXPECT_TRUE(text.ends_with("\n\n" + c.line)) << text;
    EXPECT_EQ(text.find("[y/N]"), std::string::npos) << text;
    EXPECT_TRUE(http->requests.empty());
    EXPECT_EQ(readFile(outside), outsideText);
    EXPECT_FALSE(fs::exists(outside + ".new"));
    // Nothing was written: no Dockerfile, no .dockerignore, no temporary file.
    for (const auto& entry : fs::directory_iterator(project)) {
      const std::string name = entry.path().filename().string();
      // The obstacle itself is still there, so its name is allowed beside the two project files.
      EXPECT_TRUE(name == c.name || name == "package.json" || name == "README.md") << name;
    }
  }
}

// A write the file system refuses is one red line with its error; no temporary file is left.
TEST_F(AnalyzeCommandTest, AFailedWriteIsOneRedLine) {
  if (::geteuid() == 0) GTEST_SKIP() << "modes do not bind root";
  writeNodeProject();
  // Without write permission on the directory no entry can be created in it, but its files stay
  // readable, so the scan and the request still succeed.
  fs::permissions(project, static_cast<fs::perms>(0555));
  replyDockerfile({{"dockerfile", "FROM x"}});
  analyze("y\n");
  // Restored before the first ASSERT, which could leave the test early with a directory that
  // cannot be emptied.
  fs::permissions(project, static_cast<fs::perms>(0755));
  const std::string text = out();
  auto at = text.find("  ✕ Không ghi được Dockerfile: ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("Permission denied\n", at), std::string::npos) << text;
  EXPECT_EQ(text.find("Đã lưu"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(project)) {
    // The leading dot matters: it matches a temporary name containing .Dockerfile, but not
    // Dockerfile itself.
    EXPECT_EQ(entry.path().filename().string().find(".Dockerfile"), std::string::npos);
  }
}

// aiGenDockerfile, the quiet variant used by deploy.
class AIGenDockerfileTest : public AnalyzeCommandTest {
 protected:
  // Whether it wrote the file; a stop with Ctrl-C fails the test.
  bool generate() {
    // Built on each call from the current transport, since restart() replaces it.
    Client client("http://kest.test/api", "tok", std::chrono::seconds(30), http);
    const Reported<bool> wrote = aiGenDockerfile(world->ctx, client);
    EXPECT_TRUE(wrote.ok());
    // EXPECT_TRUE does not leave the function, so ok() is tested again before the value is read.
    return wrote.ok() && *wrote;
  }
};

TEST_F(AIGenDockerfileTest, WritesTheFileAndPrintsThePort) {
  writeNodeProject();
  replyDockerfile({{"dockerfile", kDockerfile}, {"port", 3000}, {"model", "m"}});
  world->term.outIsTerminal = true;  // spinners animate only on a terminal
  EXPECT_TRUE(generate());
  // The quiet variant prints neither the listing nor the framed Dockerfile, only this line and a
  // blank one.
  EXPECT_EQ(out(), "  ✓ AI đã tạo Dockerfile (port: 3000)\n\n");
  EXPECT_NE(world->out().find("\r  ⠋ 🤖 AI đang phân tích dự án..."), std::string::npos);
  EXPECT_EQ(dockerfile(), kDockerfile + "\n");
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(*http->requests[0].body,
            "{\"files\":[{\"name\":\"README.md\",\"content\":\"\"},"
            "{\"name\":\"package.json\",\"content\":\"{\\\"name\\\":\\\"web\\\"}\"}]}");
}

TEST_F(AIGenDockerfileTest, FailedRequestIsOneRedLine) {
  restart(true);
  writeNodeProject();
  http->fail("POST", kRoute, "timeout");
  EXPECT_FALSE(generate());
  // The same client error as in analyze, but without the hint about the ordinary detection.
  EXPECT_EQ(out(), "\x1b[31m  ✕ AI: request failed: timeout\n\x1b[0m");
  EXPECT_FALSE(fs::exists(project + "/Dockerfile"));
}

TEST_F(AIGenDockerfileTest, QuietFalseResults) {
  // Nothing to send: no call.
  EXPECT_FALSE(generate());
  EXPECT_EQ(world->out(), "");
  EXPECT_TRUE(http->requests.empty());

  // No Dockerfile in the reply.
  restart();
  writeNodeProject();
  replyDockerfile({{"port", 3000}});
  EXPECT_FALSE(generate());
  // analyze prints a line for such a reply; here the false result is the only sign.
  EXPECT_EQ(out(), "");
  EXPECT_FALSE(fs::exists(project + "/Dockerfile"));
}

TEST_F(AIGenDockerfileTest, AnythingButAFileInItsPlaceIsOneRedLineAndNothingWritten) {
  // A directory, and a link to a file outside the project: neither is written through.
  writeNodeProject();
  fs::create_directories(project + "/Dockerfile");
  replyDockerfile({{"dockerfile", "FROM x"}, {"port", 3000}});
  EXPECT_FALSE(generate());
  EXPECT_EQ(out(), "  ✕ Dockerfile không phải file thường — không ghi vào đó\n");
  // Unlike analyze, this variant reports the obstacle after the reply has come, so one request was
  // made.
  EXPECT_EQ(http->requests.size(), 1u);

  restart();
  // The directory from the first half is empty, so fs::remove can delete it and make room for the
  // link.
  fs::remove(project + "/Dockerfile");
  const std::string outside = root + "/outside-Dockerfile";
  std::ofstream(outside) << "keep me\n";
  fs::create_symlink(outside, project + "/Dockerfile");
  replyDockerfile({{"dockerfile", "FROM x"}, {"port", 3000}});
  EXPECT_FALSE(generate());
  EXPECT_EQ(out(), "  ✕ Dockerfile là liên kết (symlink) — không ghi qua liên kết\n");
  EXPECT_EQ(readFile(outside), "keep me\n");
}

}  // namespace
}  // namespace kest
