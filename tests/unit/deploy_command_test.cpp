// deploy and push run in-process: a scripted service, a fake docker and a fake clock.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/execute.h"
#include "commands/build_tag.h"
#include "commands/deploy_support.h"
#include "core/session.h"
#include "core/settings.h"
#include "fake_context.h"
#include "fake_transport.h"
#include "project/env_file.h"
#include "project/kest_yml.h"
#include "run_command.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kApps = "/api/container-apps";
const std::string kRegistry(settings::kRegistryHost);

// A file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The two plans differ in each field, so a test can tell which one was picked. Tests choose by
// slug while the create request must carry the id: app-1x has to become p2. The JSON test refers
// to the second entry by its index, so keep the order.
json plans() {
  return json::array({{{"id", "p1"},
                       {"slug", "app-05x"},
                       {"name", "Starter"},
                       {"cpu", 500},
                       {"memory", 512},
                       {"price_hourly", 100}},
                      {{"id", "p2"},
                       {"slug", "app-1x"},
                       {"name", "Standard"},
                       {"cpu", 1000},
                       {"memory", 1024},
                       {"price_hourly", 250}}});
}

class DeployCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.path();
    project = root + "/My_Shop";
    fs::create_directories(root + "/home/.kest");
    fs::create_directories(project);
    world.env.vars["HOME"] = root + "/home";
    world.ctx.cwd = project;
    testing::writeLoggedInConfig(root + "/home");
    http = std::make_shared<testing::FakeTransport>();
    world.ctx.http = http;
    http->replyData("GET", "/api/container-app-plans", plans());
    // docker answers everything; the version command prints a version. git answers from
    // gitSha and gitRemote: with no sha the project is no work tree.
    world.procs.handler = [this](const ProcessSpec& spec) {
      ProcessResult r;
      r.started = true;
      r.exitCode = 0;
      if (spec.argv.size() > 1 && spec.argv[1] == "version") r.output = "27.0.1\n";
      if (spec.argv[0] == "git") {
        const bool revParse = std::find(spec.argv.begin(), spec.argv.end(), "rev-parse") != spec.argv.end();
        const std::string& answer = revParse ? gitSha : gitRemote;
        r.exitCode = answer.empty() ? 128 : 0;
        r.output = answer.empty() ? "fatal: not a git repository\n" : answer + "\n";
      }
      return r;
    };
  }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(project + "/" + name) << content;
  }
  // The service creates app a1 (slug shop) that deploys for two polls and then runs.
  void scriptCreateAndRun() {
    http->replyData("POST", kApps, {{"id", "a1"}, {"slug", "shop"}, {"state", "deploying"}});
    http->replyData("GET", kApps + "/a1", {{"id", "a1"}, {"state", "deploying"}});
    http->replyData("GET", kApps + "/a1", {{"id", "a1"}, {"state", "deploying"}});
    http->replyData(
        "GET", kApps + "/a1",
        {{"id", "a1"}, {"state", "running"}, {"slug", "shop"}, {"external_url", "https://shop.x"}});
  }
  json createBody() const {
    for (const auto& r : http->requests)
      if (r.method == "POST" && testing::FakeTransport::targetOf(r.url) == kApps) return json::parse(*r.body);
    return nullptr;
  }
  std::vector<std::vector<std::string>> dockerCalls() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : world.procs.calls)
      if (c.argv[0] == "docker") out.push_back(c.argv);
    return out;
  }
  std::vector<std::vector<std::string>> gitCalls() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : world.procs.calls)
      if (c.argv[0] == "git") out.push_back(c.argv);
    return out;
  }
  const ProcessSpec* loginCall() const {
    for (const auto& c : world.procs.calls)
      if (c.argv.size() > 1 && c.argv[1] == "login") return &c;
    return nullptr;
  }
  // The body of the last redeploy request.
  json redeployBody(const std::string& appID) const {
    json body;
    for (const auto& r : http->requests)
      if (testing::FakeTransport::targetOf(r.url) == kApps + "/" + appID + "/deploy")
        body = json::parse(*r.body);
    return body;
  }

  testing::FakeWorld world;
  Session session;
  std::shared_ptr<testing::FakeTransport> http;
  testing::TempDir scratch;
  std::string root, project;
  std::string gitSha, gitRemote;
};

// The fake clock's start, 2023-11-14 22:13:20 UTC, as a tag's time.
const std::string kTagTime = "20231114-221320";

TEST_F(DeployCommandTest, ImagePathNeedsNoDockerAndRecordsTheApp) {
  scriptCreateAndRun();
  testing::setFlag(session, "deploy", "image", "nginx");
  testing::setFlag(session, "deploy", "tag", "alpine");
  testing::setFlag(session, "deploy", "plan", "app-1x");
  testing::runCommand(world.ctx, session, "deploy", {"ignored", "words"});

  EXPECT_TRUE(world.procs.calls.empty());
  EXPECT_EQ(createBody(), (json{{"name", "my-shop"},
                                {"plan_id", "p2"},
                                {"billing_cycle", "hourly"},
                                {"image", "nginx"},
                                {"image_tag", "alpine"},
                                {"port", 8080},
                                {"source_type", "registry"}}));
  EXPECT_EQ(readFile(project + "/.kest.yml"),
            "# Kest Container config\nname: my-shop\nplan: app-1x\nimage: nginx\ntag: alpine\nport: 8080\n"
            "app_id: a1\n");
  EXPECT_EQ(fs::status(project + "/.kest.yml").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string out = world.out();
  EXPECT_NE(out.find("\n🚀 Kest Container Deploy\n\n"), std::string::npos);
  EXPECT_NE(out.find("\n  📦 Gói:      Standard (250đ/giờ · 7 ngày miễn phí)\n"
                     "  💰 Chi phí:  7 ngày miễn phí, sau đó 250đ/giờ × 1 · ≈ 180.000đ/30 ngày\n\n"),
            std::string::npos);
  EXPECT_NE(out.find("\r  ⏳ deploying... (1s)\r  ⏳ deploying... (1s)"), std::string::npos) << out;
  EXPECT_NE(out.find("  ✓ Deploy thành công! (7 ngày dùng thử miễn phí)"), std::string::npos);
  EXPECT_EQ(out.find("Phát hiện"), std::string::npos);
  EXPECT_EQ(world.clock.sleeps.size(), 3u);
}

TEST_F(DeployCommandTest, BuildPathUsesTheDockerfilePortAndTheBuildsOwnTag) {
  scriptCreateAndRun();
  gitSha = "1a2b3c4";
  gitRemote = "https://ci-user:s3cret@git.example.test/team/shop.git";
  write("Dockerfile", "FROM node:20\nEXPOSE 3000/tcp\n");
  write(".env", "# comment\nKEY = value\nNOEQUALS\nA=1\nA=2\n");
  // Kept out of the image, as the secret check before the build asks for.
  write(".dockerignore", ".env\n");
  testing::setFlag(session, "deploy", "tag", "v9");
  testing::setFlag(session, "deploy", "plan", "app-05x");
  testing::runCommand(world.ctx, session, "deploy", {});

  const std::string tag = kTagTime + "-1a2b3c4";
  const std::string local = "kest-app-my-shop:" + tag;
  const std::string remote = kRegistry + "/my-shop:" + tag;
  const std::string remoteLatest = kRegistry + "/my-shop:latest";
  auto calls = dockerCalls();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"docker", "version", "--format", "{{.Client.Version}}"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"docker", "info"}));
  EXPECT_EQ(calls[2], (std::vector<std::string>{
                          "docker", "build", "--platform", "linux/amd64", "-t", local, "-t",
                          "kest-app-my-shop:latest", "--label", "org.opencontainers.image.revision=1a2b3c4",
                          "--label", "org.opencontainers.image.created=2023-11-14T22:13:20Z", "--label",
                          "org.opencontainers.image.source=https://git.example.test/team/shop.git", "."}));
  EXPECT_EQ(calls[3], (std::vector<std::string>{"docker", "tag", local, remote}));
  EXPECT_EQ(calls[4], (std::vector<std::string>{"docker", "tag", local, remoteLatest}));
  EXPECT_EQ(calls[5],
            (std::vector<std::string>{"docker", "login", kRegistry, "-u", "kest", "--password-stdin"}));
  ASSERT_NE(loginCall(), nullptr);
  EXPECT_EQ(loginCall()->stdinText, "tok");
  EXPECT_EQ(calls[6], (std::vector<std::string>{"docker", "push", remote}));
  EXPECT_EQ(calls[7], (std::vector<std::string>{"docker", "push", remoteLatest}));
  // git is asked about the project, with nothing of the repository's own config run.
  const auto git = gitCalls();
  ASSERT_EQ(git.size(), 2u);
  const std::vector<std::string> gitBase = {"git", "--no-optional-locks",
                                            "-c",  "core.fsmonitor=false",
                                            "-c",  "core.hooksPath=/dev/null",
                                            "-c",  "core.pager=cat",
                                            "-C",  project};
  auto withArgs = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = gitBase;
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  };
  EXPECT_EQ(git[0], withArgs({"rev-parse", "--short=7", "HEAD"}));
  EXPECT_EQ(git[1], withArgs({"config", "--get", "remote.origin.url"}));
  for (const auto& c : world.procs.calls) {
    if (c.argv[0] == "docker" && c.argv[1] == "build") {
      EXPECT_EQ(c.cwd, project);
    }
    if (c.argv[0] == "git") {
      EXPECT_EQ(c.input, ProcessSpec::Input::Null);
    }
  }

  json body = createBody();
  EXPECT_EQ(body["image"], kRegistry + "/my-shop");
  EXPECT_EQ(body["image_tag"], tag);
  EXPECT_EQ(loadKestYml(world.ctx).value_or(KestYml{}).tag, tag);
  EXPECT_EQ(body["port"], 3000);
  EXPECT_EQ(body["env_vars"], (json{{"KEY ", " value"}, {"A", "2"}}));
  EXPECT_EQ(readFile(project + "/Dockerfile"), "FROM node:20\nEXPOSE 3000/tcp\n");
  const std::string out = world.out();
  EXPECT_NE(out.find("  📁 Phát hiện: Dockerfile\n  🔌 Port:     3000\n  📄 Sử dụng Dockerfile có sẵn\n"),
            std::string::npos);
  EXPECT_NE(out.find("  🔑 Env vars: 2 từ .env\n"), std::string::npos);
  // deploy's own lines around the build and the push.
  EXPECT_NE(out.find("  🐳 Building: " + local +
                     "\n\n\n  ✓ Build thành công!\n  ✓ Chạy thử: trả lời sau 0.0s\n"
                     "\n  📤 Pushing to registry (chỉ gửi layers thay đổi)...\n\n\n  ✓ Push thành công!\n"),
            std::string::npos)
      << out;
  // The smoke run ran the build on the detected port with .env as -e arguments, whose values
  // are never printed, and removed its container.
  ASSERT_FALSE(world.procs.smokeCalls.empty());
  const std::vector<std::string>& run = world.procs.smokeCalls.front().argv;
  EXPECT_EQ(run, (std::vector<std::string>{"docker", "run", "-d", "-p", "127.0.0.1::3000", "-e", "PORT=3000",
                                           "-e", "A=2", "-e", "KEY = value", local}));
  EXPECT_EQ(world.procs.smokeCalls.back().argv,
            (std::vector<std::string>{"docker", "rm", "-f", "fakesmoke3000"}));
  EXPECT_EQ(out.find(" value"), std::string::npos) << out;
}

// KEST_REGISTRY_HOST (an engine's registry on loopback) names the registry of the tag, the
// login, the push and the image the app is created from.
TEST_F(DeployCommandTest, TheRegistryHostFromTheEnvironmentIsWhereTheBuildGoes) {
  scriptCreateAndRun();
  write("Dockerfile", "FROM scratch\nEXPOSE 8080\n");
  write(".dockerignore", ".env\n");
  world.env.vars["KEST_REGISTRY_HOST"] = "127.0.0.1:5000";
  testing::setFlag(session, "deploy", "plan", "app-05x");
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Ok) << world.out();
  auto calls = dockerCalls();
  ASSERT_EQ(calls.size(), 8u);
  // Not a work tree: the digest of the project names the build.
  const std::string tag = createBody()["image_tag"];
  EXPECT_EQ(tag, kTagTime + "-" + projectContentDigest(project).substr(0, 7));
  EXPECT_EQ(calls[3], (std::vector<std::string>{"docker", "tag", "kest-app-my-shop:" + tag,
                                                "127.0.0.1:5000/my-shop:" + tag}));
  EXPECT_EQ(calls[4], (std::vector<std::string>{"docker", "tag", "kest-app-my-shop:" + tag,
                                                "127.0.0.1:5000/my-shop:latest"}));
  EXPECT_EQ(calls[5], (std::vector<std::string>{"docker", "login", "127.0.0.1:5000", "-u", "kest",
                                                "--password-stdin"}));
  EXPECT_EQ(calls[6], (std::vector<std::string>{"docker", "push", "127.0.0.1:5000/my-shop:" + tag}));
  EXPECT_EQ(calls[7], (std::vector<std::string>{"docker", "push", "127.0.0.1:5000/my-shop:latest"}));
  EXPECT_EQ(createBody()["image"], "127.0.0.1:5000/my-shop");
}

// A value that is no host stops a build with one line before docker is asked anything; a
// deploy of a ready image (-i) pushes nothing and does not need it.
TEST_F(DeployCommandTest, ARegistryHostThatIsNoHostStopsABuildBeforeDocker) {
  write("Dockerfile", "FROM scratch\n");
  world.env.vars["KEST_REGISTRY_HOST"] = "--config=/tmp/x";
  testing::setFlag(session, "deploy", "plan", "app-05x");
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Failed);
  EXPECT_NE(world.out().find("  ✕ KEST_REGISTRY_HOST is not a registry host (host or host:port): "
                             "\"--config=/tmp/x\"\n"),
            std::string::npos)
      << world.out();
  EXPECT_TRUE(dockerCalls().empty());
  EXPECT_FALSE(fs::exists(project + "/.kest.yml"));

  world.term.stdoutText.clear();
  scriptCreateAndRun();
  testing::setFlag(session, "deploy", "image", "nginx");
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Ok) << world.out();
}

// A failed build or push ends the deploy with deploy's own line, before any app is made.
TEST_F(DeployCommandTest, ABuildOrPushFailureEndsWithItsLineBeforeTheAppIsMade) {
  write("Dockerfile", "FROM scratch\n");
  testing::setFlag(session, "deploy", "plan", "app-05x");
  for (const std::string failing : {"build", "push"}) {
    SCOPED_TRACE(failing);
    world.term.stdoutText.clear();
    world.procs.handler = [failing](const ProcessSpec& spec) {
      ProcessResult r;
      r.started = true;
      r.exitCode = spec.argv.size() > 1 && spec.argv[1] == failing ? 1 : 0;
      if (spec.argv.size() > 1 && spec.argv[1] == "version") r.output = "27.0.1\n";
      return r;
    };
    EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Failed);
    const std::string out = world.out();
    const std::string tail =
        failing == "build" ? "\n\n  ✕ Docker build thất bại\n" : "\n\n\n  ✕ Push thất bại\n";
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_TRUE(createBody().is_null());
  }
}

// A smoke run that fails stops the deploy before the push and before any app is made;
// --no-smoke skips the run, and a --smoke-timeout that is no duration stops before anything.
TEST_F(DeployCommandTest, AFailedSmokeRunStopsBeforeThePushAndNoSmokeSkipsIt) {
  write("Dockerfile", "FROM scratch\nEXPOSE 3000\n");
  testing::setFlag(session, "deploy", "plan", "app-05x");
  world.procs.answerSmoke = false;
  const auto base = world.procs.handler;
  world.procs.handler = [base](const ProcessSpec& spec) {
    if (spec.argv[0] == "docker" && spec.argv[1] == "inspect") return testing::exited(0, "false 3\n");
    if (spec.argv[0] == "docker" && spec.argv[1] == "run") return testing::exited(0, "c1\n");
    if (spec.argv[0] == "docker" && spec.argv[1] == "logs") return testing::exited(0, "boom\n");
    return base(spec);
  };
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Failed);
  const std::string out = world.out();
  EXPECT_NE(out.find("  ✕ Chạy thử thất bại: container dừng với mã 3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    boom\n"), std::string::npos) << out;
  bool pushed = false;
  for (const auto& argv : dockerCalls()) pushed = pushed || argv[1] == "push";
  EXPECT_FALSE(pushed);
  EXPECT_EQ(dockerCalls().back(), (std::vector<std::string>{"docker", "rm", "-f", "c1"}));
  EXPECT_TRUE(createBody().is_null());

  world.procs.calls.clear();
  world.term.stdoutText.clear();
  scriptCreateAndRun();
  testing::setFlag(session, "deploy", "no-smoke", true);
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Ok) << world.out();
  for (const auto& argv : dockerCalls()) EXPECT_NE(argv[1], "run");
  EXPECT_EQ(world.out().find("Chạy thử"), std::string::npos);

  world.procs.calls.clear();
  world.term.stdoutText.clear();
  testing::setFlag(session, "deploy", "smoke-timeout", std::string("soon"));
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Failed);
  EXPECT_NE(world.out().find("--smoke-timeout cần thời gian lớn hơn 0 (vd: 20s): \"soon\""),
            std::string::npos)
      << world.out();
  EXPECT_TRUE(world.procs.calls.empty());
}

TEST_F(DeployCommandTest, PortFlagWinsAndAMissingDockerfileIsGenerated) {
  scriptCreateAndRun();
  write("go.mod", "module x\n");
  testing::setFlag(session, "deploy", "port", 9000);
  testing::setFlag(session, "deploy", "name", "My App");
  testing::setFlag(session, "deploy", "plan", "app-05x");
  testing::runCommand(world.ctx, session, "deploy", {});

  json body = createBody();
  EXPECT_EQ(body["port"], 9000);
  EXPECT_EQ(body["name"], "my-app");
  EXPECT_FALSE(body.contains("env_vars"));
  EXPECT_TRUE(fs::exists(project + "/Dockerfile"));
  EXPECT_NE(world.out().find("  📝 Auto-generate Dockerfile cho Go\n  ✓ Dockerfile đã tạo\n"),
            std::string::npos);
  EXPECT_EQ(dockerCalls()[2][5], "kest-app-my-app:" + createBody()["image_tag"].get<std::string>());
  EXPECT_EQ(dockerCalls()[2][7], "kest-app-my-app:latest");
  EXPECT_NE(readFile(project + "/.kest.yml").find("\nname: my-app\n"), std::string::npos);
}

// A given name becomes a docker tag and a line of .kest.yml, so it is made safe the way a
// directory's name is; one with nothing left of it is refused before any build or request.
TEST_F(DeployCommandTest, TheNameFlagIsSanitized) {
  write("Dockerfile", "FROM scratch\n");
  const std::pair<std::string, std::string> cases[] = {
      {"My Shop", "my-shop"},
      {"shop\nimage: evil", "shopimage-evil"},
      {"!!!", ""},
      {"\n", ""},
  };
  for (const auto& [given, name] : cases) {
    SCOPED_TRACE(given);
    http = std::make_shared<testing::FakeTransport>();
    world.ctx.http = http;
    http->replyData("GET", "/api/container-app-plans", plans());
    scriptCreateAndRun();
    world.procs.calls.clear();
    world.term.stdoutText.clear();
    fs::remove(project + "/.kest.yml");
    Session fresh;
    testing::setFlag(fresh, "deploy", "name", given);
    testing::setFlag(fresh, "deploy", "plan", "app-05x");
    testing::runCommand(world.ctx, fresh, "deploy", {});
    if (name.empty()) {
      EXPECT_NE(world.out().find("  ✕ Tên app cần có chữ hoặc số. Dùng: kest-container deploy -n ten-app\n"),
                std::string::npos)
          << world.out();
      EXPECT_TRUE(http->requests.empty());
      EXPECT_TRUE(world.procs.calls.empty());
      continue;
    }
    ASSERT_GE(dockerCalls().size(), 3u);
    EXPECT_EQ(dockerCalls()[2][7], "kest-app-" + name + ":latest");
    EXPECT_EQ(createBody()["name"], name);
    EXPECT_EQ(loadKestYml(world.ctx).value_or(KestYml{}).name, name);
  }
}

// An image or tag that could not be written back into .kest.yml is refused before anything
// happens: once the app exists, its project file must be writable.
TEST_F(DeployCommandTest, AnImageOrTagWithALineBreakIsRefused) {
  // Each pair has one bad half: a line feed, a carriage return, a leading blank and an escape
  // character. The good half shows that image and tag are both checked.
  const std::pair<std::string, std::string> cases[] = {
      {"nginx\nname: evil", "alpine"}, {"nginx", "alpine\r"}, {" nginx", "alpine"}, {"nginx", "a\x1b[2Jb"}};
  for (const auto& [image, tag] : cases) {
    SCOPED_TRACE(image + tag);
    world.term.stdoutText.clear();
    Session fresh;
    testing::setFlag(fresh, "deploy", "image", image);
    testing::setFlag(fresh, "deploy", "tag", tag);
    testing::setFlag(fresh, "deploy", "plan", "app-05x");
    testing::runCommand(world.ctx, fresh, "deploy", {});
    EXPECT_NE(
        world.out().find("  ✕ Image và tag không được có xuống dòng, ký tự điều khiển hay khoảng trắng ở "
                         "hai đầu.\n"),
        std::string::npos)
        << world.out();
    // The transport is shared by the cases, so this holds for all the runs up to this point.
    EXPECT_TRUE(http->requests.empty());
    EXPECT_FALSE(fs::exists(project + "/.kest.yml"));
  }
}

// Ctrl-C while the deploy is being watched must not leave a running, billed app that no
// project file names: the file is there before the first poll.
TEST_F(DeployCommandTest, TheProjectFileIsWrittenBeforeTheFirstPoll) {
  http->replyData("POST", kApps, {{"id", "a1"}, {"slug", "shop"}});
  // The state stays at deploying, so the watch has to give up by itself, which the warning at the
  // end confirms.
  http->replyData("GET", kApps + "/a1", {{"state", "deploying"}});  // never runs
  testing::setFlag(session, "deploy", "image", "nginx");
  testing::setFlag(session, "deploy", "plan", "app-05x");
  std::vector<std::string> seen;  // the project file at each poll
  // The hook runs inside each fake sleep. The watch sleeps before it polls, so the first snapshot
  // is what would be left on disk if the user interrupted at that moment.
  world.clock.onSleep = [&] { seen.push_back(readFile(project + "/.kest.yml")); };
  testing::runCommand(world.ctx, session, "deploy", {});
  ASSERT_FALSE(seen.empty());
  // No tag was given, so the file records latest.
  EXPECT_EQ(seen.front(),
            "# Kest Container config\nname: my-shop\nplan: app-05x\nimage: nginx\ntag: latest\nport: 8080\n"
            "app_id: a1\n");
  EXPECT_NE(world.out().find("  ⚠ Deploy đang chạy lâu. Kiểm tra dashboard."), std::string::npos);
}

TEST_F(DeployCommandTest, UnknownProjectAsksTheAIAndEndsWhenItCannotHelp) {
  testing::setFlag(session, "deploy", "plan", "app-05x");
  // An empty directory: nothing to send to the AI, no project.
  testing::runCommand(world.ctx, session, "deploy", {});
  const std::string out = world.out();
  EXPECT_NE(out.find("  ⚠ Không tự nhận diện được. Đang dùng AI phân tích...\n\n"), std::string::npos);
  EXPECT_NE(out.find("  ✕ Không nhận diện được dự án.\n  Thử: kest-container analyze\n"
                     "  Hoặc: kest-container deploy -i IMAGE\n"),
            std::string::npos);
  // Only the look for an app of the same name went out.
  EXPECT_EQ(http->calls(), (std::vector<std::string>{"GET " + kApps + "?search=my-shop"}));
}

TEST_F(DeployCommandTest, CreateWithoutAnIdWritesNoProjectFile) {
  // The service accepts the request but names no app. Without an id there is nothing to poll or
  // record, so this counts as a failed deploy.
  http->replyData("POST", kApps, json::object());
  testing::setFlag(session, "deploy", "image", "nginx");
  testing::setFlag(session, "deploy", "plan", "app-05x");
  testing::runCommand(world.ctx, session, "deploy", {});
  EXPECT_NE(world.out().find("  ✕ Deploy thất bại\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(project + "/.kest.yml"));
}

// Ctrl-C while the app is being made: the call ends as interrupted, and the command ends
// without a word more (the shell's prompt comes back), and nothing is recorded.
TEST_F(DeployCommandTest, CtrlCDuringTheCreateCallPrintsNoFailure) {
  class StoppedCreate : public testing::FakeTransport {
   public:
    Result<HttpOutcome> exchange(const HttpRequest& request, HttpReceiver& receiver) override {
      if (request.method == "POST") return Error{"interrupted", ErrorKind::Interrupted};
      return FakeTransport::exchange(request, receiver);
    }
  };
  auto stopped = std::make_shared<StoppedCreate>();
  stopped->replyData("GET", "/api/container-app-plans", plans());
  world.ctx.http = stopped;
  testing::setFlag(session, "deploy", "image", "nginx");
  testing::setFlag(session, "deploy", "plan", "app-05x");
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Failed);
  EXPECT_EQ(world.out().find("thất bại"), std::string::npos) << world.out();
  EXPECT_EQ(world.out().find("interrupted"), std::string::npos) << world.out();
  EXPECT_NE(world.out().find("📦 Gói:"), std::string::npos) << world.out();  // it got that far
  EXPECT_FALSE(fs::exists(project + "/.kest.yml"));
}

TEST_F(DeployCommandTest, RefusedCreateAndUnknownPlanEndTheCommand) {
  // The text after the prefix is the message field of the 422 body, so the user sees the service's
  // own reason.
  http->reply("POST", kApps, 422, R"({"message":"name taken"})");
  testing::setFlag(session, "deploy", "image", "nginx");
  testing::setFlag(session, "deploy", "plan", "app-05x");
  testing::runCommand(world.ctx, session, "deploy", {});
  EXPECT_NE(world.out().find("  ✕ Deploy thất bại: validation error: name taken\n"), std::string::npos);

  world.term.stdoutText.clear();
  // Slugs are compared with regard to letter case, so this doesn't match app-05x. The same session
  // is used again and the flag simply overwritten.
  testing::setFlag(session, "deploy", "plan", "APP-05X");
  testing::runCommand(world.ctx, session, "deploy", {});
  EXPECT_NE(world.out().find("✕ Gói 'APP-05X' không tồn tại.\n"), std::string::npos);
  // An unknown plan ends the command before the create request, so the refusal scripted above is
  // not reported again.
  EXPECT_EQ(world.out().find("Deploy thất bại"), std::string::npos);
}

TEST_F(DeployCommandTest, AFailedDeployStillRecordsTheApp) {
  http->replyData("POST", kApps, {{"id", "a1"}, {"slug", "shop"}});
  http->replyData("GET", kApps + "/a1", {{"state", "failed"}});
  testing::setFlag(session, "deploy", "image", "nginx");
  testing::setFlag(session, "deploy", "plan", "app-05x");
  testing::runCommand(world.ctx, session, "deploy", {});
  // The hint names the slug from the service, shop, and not the local name my-shop.
  EXPECT_NE(world.out().find("\n  ✕ Deploy thất bại. Xem: kest-container logs shop\n"), std::string::npos);
  // The app exists on the service although it failed, so its id must be kept for a later push to
  // find it.
  EXPECT_NE(readFile(project + "/.kest.yml").find("app_id: a1\n"), std::string::npos);
}

// Whatever is in the place of .kest.yml that is not a regular file (a link, wherever it points,
// or a special file) is refused with one red line before anything is built or created.
TEST_F(DeployCommandTest, AProjectFileThatCannotBeWrittenIsRefusedBeforeTheAppIsMade) {
  const std::string outside = root + "/home/.bashrc";
  const std::string canary = "export PATH=$HOME/bin:$PATH\n";
  const std::string asLink = "  ✕ .kest.yml là liên kết (symlink) — không ghi qua liên kết\n";
  const std::string asSpecial = "  ✕ .kest.yml không phải file thường — không ghi vào đó\n";
  const struct {
    std::string what;
    std::function<void(const std::string&)> make;
    std::string line;
  } cases[] = {
      {"a link to a file outside", [&](const std::string& at) { fs::create_symlink(outside, at); }, asLink},
      {"a dangling link", [&](const std::string& at) { fs::create_symlink(root + "/made-by-deploy", at); },
       asLink},
      {"a link to a FIFO outside",
       [&](const std::string& at) {
         fs::remove(root + "/fifo");
         ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
         fs::create_symlink(root + "/fifo", at);
       },
       asLink},
      {"a directory", [](const std::string& at) { fs::create_directories(at); }, asSpecial},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(project + "/.kest.yml");
    std::ofstream(outside) << canary;
    world.term.stdoutText.clear();
    http->requests.clear();
    http->replyData("POST", kApps, {{"id", "a1"}, {"slug", "shop"}});
    c.make(project + "/.kest.yml");
    testing::setFlag(session, "deploy", "image", "nginx");
    testing::setFlag(session, "deploy", "plan", "app-05x");
    EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Failed);
    EXPECT_TRUE(world.out().ends_with(c.line)) << world.out();
    EXPECT_TRUE(http->requests.empty()) << "nothing is asked of the service";
    EXPECT_EQ(readFile(outside), canary);
    EXPECT_FALSE(fs::exists(root + "/made-by-deploy"));
    EXPECT_TRUE(fs::is_symlink(project + "/.kest.yml") || fs::is_directory(project + "/.kest.yml"));
  }
}

// What the service answers goes into .kest.yml only in its plain form: an app id or a plan
// slug of any other form is one red line, and nothing is written.
TEST_F(DeployCommandTest, ServiceValuesOfAnotherFormAreNotWritten) {
  const struct {
    std::string what;
    json created;
    json plans;
    std::string line;
    bool appMade;
  } cases[] = {
      {"an id with a path in it",
       {{"id", "app-1001/stop?"}, {"slug", "shop"}},
       plans(),
       "  ✕ Giá trị app_id không hợp lệ — không ghi .kest.yml\n",
       true},
      {"an id with a line break",
       {{"id", "a1\nname: other"}, {"slug", "shop"}},
       plans(),
       "  ✕ Giá trị app_id không hợp lệ — không ghi .kest.yml\n",
       true},
      {"a plan slug with a space",
       {{"id", "a1"}, {"slug", "shop"}},
       json::array({{{"id", "p1"}, {"slug", "app 05x"}, {"name", "Starter"}, {"price_hourly", 100}}}),
       "  ✕ Giá trị plan không hợp lệ — không ghi .kest.yml\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    world.term.stdoutText.clear();
    http = std::make_shared<testing::FakeTransport>();
    world.ctx.http = http;
    http->replyData("GET", "/api/container-app-plans", c.plans);
    http->replyData("POST", kApps, c.created);
    testing::setFlag(session, "deploy", "image", "nginx");
    testing::setFlag(session, "deploy", "plan", c.plans[0]["slug"].get<std::string>());
    EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Failed);
    EXPECT_TRUE(world.out().ends_with(c.line)) << world.out();
    EXPECT_FALSE(fs::exists(project + "/.kest.yml"));
    std::vector<std::string> calls = http->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "POST " + kApps), c.appMade ? 1 : 0);
    EXPECT_EQ(calls.back(), c.appMade ? "POST " + kApps : "GET /api/container-app-plans");
  }
}

TEST_F(DeployCommandTest, NotLoggedInStopsBeforeAnything) {
  // An empty object replaces the login written by SetUp.
  std::ofstream(root + "/home/.kest/config.json") << "{}";
  testing::runCommand(world.ctx, session, "deploy", {});
  EXPECT_EQ(world.out(), "Chưa đăng nhập. Chạy: kest-container login\n");
  EXPECT_TRUE(world.procs.calls.empty());
}

// How each way a deploy can go ends the command: the exit status a script sees.
TEST_F(DeployCommandTest, OutcomesOfTheWaysADeployGoes) {
  const struct {
    std::string what;
    std::function<void(testing::FakeTransport&)> script;
    std::string image;  // empty: build the project (a Dockerfile is there)
    std::string input;
    int buildExit = 0;
    bool dockerMissing = false;
    Outcome outcome;
  } cases[] = {
      {"runs",
       [](auto& t) {
         t.replyData("POST", kApps, {{"id", "a1"}, {"slug", "shop"}});
         t.replyData("GET", kApps + "/a1", {{"id", "a1"}, {"state", "running"}});
       },
       "nginx", "", 0, false, Outcome::Ok},
      {"ends failed",
       [](auto& t) {
         t.replyData("POST", kApps, {{"id", "a1"}, {"slug", "shop"}});
         t.replyData("GET", kApps + "/a1", {{"state", "failed"}});
       },
       "nginx", "", 0, false, Outcome::Failed},
      {"never runs",
       [](auto& t) {
         t.replyData("POST", kApps, {{"id", "a1"}, {"slug", "shop"}});
         t.replyData("GET", kApps + "/a1", {{"state", "deploying"}});
       },
       "nginx", "", 0, false, Outcome::Failed},
      {"create refused", [](auto& t) { t.reply("POST", kApps, 422, R"({"message":"name taken"})"); }, "nginx",
       "", 0, false, Outcome::Failed},
      {"create unreachable", [](auto& t) { t.fail("POST", kApps, "connection refused"); }, "nginx", "", 0,
       false, Outcome::Failed},
      {"token refused at create", [](auto& t) { t.reply("POST", kApps, 401, "{}"); }, "nginx", "", 0, false,
       Outcome::NotLoggedIn},
      {"token refused at the plans", [](auto& t) { t.reply("GET", "/api/container-app-plans", 401, "{}"); },
       "nginx", "", 0, false, Outcome::NotLoggedIn},
      {"build fails", [](auto&) {}, "", "", 1, false, Outcome::Failed},
      {"docker missing, install declined", [](auto&) {}, "", "n\n", 0, true, Outcome::Declined},
      {"docker missing, no answer", [](auto&) {}, "", "", 0, true, Outcome::Failed},
  };
  write("Dockerfile", "FROM scratch\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(project + "/.kest.yml");  // each case a first deploy
    testing::FakeWorld w;
    w.env.vars["HOME"] = root + "/home";
    w.ctx.cwd = project;
    w.term.input = c.input;
    auto t = std::make_shared<testing::FakeTransport>();
    c.script(*t);
    if (!t->scripted("GET", "/api/container-app-plans"))
      t->replyData("GET", "/api/container-app-plans", plans());
    w.ctx.http = t;
    w.procs.handler = [&c](const ProcessSpec& spec) {
      ProcessResult r;
      r.started = !c.dockerMissing;
      r.exitCode = spec.argv.size() > 1 && spec.argv[1] == "build" ? c.buildExit : 0;
      if (spec.argv.size() > 1 && spec.argv[1] == "version") r.output = "27.0.1\n";
      return r;
    };
    Session fresh;
    if (!c.image.empty()) testing::setFlag(fresh, "deploy", "image", c.image);
    testing::setFlag(fresh, "deploy", "plan", "app-05x");
    EXPECT_EQ(testing::runCommand(w.ctx, fresh, "deploy", {}), c.outcome) << w.out();
  }
}

TEST_F(DeployCommandTest, NotLoggedInIsItsOwnStatus) {
  std::ofstream(root + "/home/.kest/config.json") << "{}";
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::NotLoggedIn);
  // There is no .kest.yml here, yet push reports the missing login, so the login is checked first.
  EXPECT_EQ(testing::runCommand(world.ctx, session, "push", {}), Outcome::NotLoggedIn);
}

// --output json: the progress goes to standard error, standard output holds one document with
// the app as it ended, its address, the plan and the image deployed.
TEST_F(DeployCommandTest, JsonGivesTheRunningAppThePlanAndTheImage) {
  scriptCreateAndRun();
  http->replyData("GET", kApps + "/a1",
                  {{"id", "a1"},
                   {"state", "running"},
                   {"slug", "shop"},
                   {"external_url", "https://shop.x"},
                   {"extra", {{"kept", true}}}});
  world.ctx.color = true;
  const int status = execute(world.ctx, session,
                             {"deploy", "-i", "nginx", "-t", "alpine", "--plan", "app-1x", "-o", "json"});
  EXPECT_EQ(status, 0) << world.term.stderrText;
  const json doc = json::parse(world.out());
  EXPECT_EQ(doc["id"], "a1");
  EXPECT_EQ(doc["state"], "running");
  EXPECT_EQ(doc["extra"], (json{{"kept", true}}));
  EXPECT_EQ(doc["url"], "https://shop.x");
  EXPECT_EQ(doc["plan"], plans()[1]);
  EXPECT_EQ(doc["image"], "nginx:alpine");
  EXPECT_EQ(doc["tag"], "alpine");
  EXPECT_EQ(world.out().find('\x1b'), std::string::npos);
  EXPECT_NE(world.term.stderrText.find("🚀 Kest Container Deploy"), std::string::npos);
  EXPECT_EQ(world.term.stderrText.find("Deploy thành công"), std::string::npos);
}

TEST_F(DeployCommandTest, JsonOfABuildNamesTheRegistryImageAndKeepsDockerOffStandardOutput) {
  http->replyData("POST", kApps, {{"id", "a1"}, {"slug", "shop"}});
  http->replyData("GET", kApps + "/a1", {{"id", "a1"}, {"state", "running"}, {"slug", "shop"}});
  write("Dockerfile", "FROM scratch\n");
  EXPECT_EQ(execute(world.ctx, session, {"deploy", "--plan", "app-05x", "-o", "json"}), 0)
      << world.term.stderrText;
  const json doc = json::parse(world.out());
  ASSERT_TRUE(doc["tag"].is_string());
  const std::string tag = doc["tag"];
  EXPECT_EQ(tag.rfind(kTagTime + "-", 0), 0u) << tag;
  EXPECT_EQ(doc["image"], kRegistry + "/my-shop:" + tag);
  EXPECT_EQ(doc["url"], "https://shop." + std::string(settings::kAppDomain));
  for (const auto& call : world.procs.calls) EXPECT_NE(call.output, ProcessSpec::Output::Inherit);
}

// A failure before the app exists prints no document; a deploy that was made and then failed
// gives the app's document all the same (deploy_failure_test.cpp looks at its logs).
TEST_F(DeployCommandTest, JsonFailuresPrintNoDocumentUntilTheAppExists) {
  const struct {
    std::vector<std::string> args;
    std::function<void()> script;
    int status;
    // Whether standard output must hold a document. The exit status is 1 in each case, so a script
    // can't tell from it whether an app was made.
    bool document;
  } cases[] = {
      {{"deploy", "-i", "nginx", "--plan", "app-05x", "-o", "json"},
       [&] {
         http->replyData("POST", kApps, {{"id", "a1"}, {"slug", "shop"}});
         http->replyData("GET", kApps + "/a1", {{"state", "failed"}});
       },
       1,
       true},
      {{"deploy", "-i", "nginx", "--plan", "nope", "-o", "json"}, [] {}, 1, false},
      {{"push", "-o", "json"}, [] {}, 1, false},  // no .kest.yml
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    // Both streams are emptied for each case, or a document from the first would spoil the check
    // for empty output in the next ones.
    world.term.stdoutText.clear();
    world.term.stderrText.clear();
    c.script();
    Session fresh;
    EXPECT_EQ(execute(world.ctx, fresh, c.args), c.status);
    if (c.document) {
      const json doc = json::parse(world.out(), nullptr, false);
      EXPECT_EQ(doc.value("state", ""), "failed") << world.out();
    } else {
      EXPECT_EQ(world.out(), "");
    }
    // Whether or not there is a document, the reason for the failure is on standard error.
    EXPECT_NE(world.term.stderrText.find("✕"), std::string::npos);
  }
}

// deploy on an app the account has: found through .kest.yml, --app or its name.
class DeployUpdateTest : public DeployCommandTest {
 protected:
  // App a9 (named shop) exists, takes a redeploy and runs at the next look.
  void scriptExisting(const std::string& id = "a9", const std::string& name = "shop") {
    const json app = {{"id", id},
                      {"name", name},
                      {"slug", name + "-s"},
                      {"state", "running"},
                      {"port", 3000},
                      {"replicas", 2},
                      {"plan", {{"slug", "app-05x"}, {"name", "Starter"}}},
                      {"env_vars", {{"OLD", "1"}}}};
    http->replyData("GET", kApps + "/" + id, app);
    http->replyData("GET", kApps + "?search=" + name, json::array({app}));
    http->replyData("POST", kApps + "/" + id + "/deploy", app);
  }
  std::vector<std::string> callsOf(const std::string& method) const {
    std::vector<std::string> out;
    for (const std::string& call : http->calls())
      if (call.starts_with(method + " ")) out.push_back(call);
    return out;
  }
  json bodyOf(const std::string& method, const std::string& target) const {
    for (const auto& r : http->requests)
      if (r.method == method && testing::FakeTransport::targetOf(r.url) == target)
        return json::parse(*r.body);
    return nullptr;
  }
};

TEST_F(DeployUpdateTest, TheAppOfTheProjectFileIsRedeployedWithTheGivenImage) {
  scriptExisting();
  write(".kest.yml", "name: shop\nplan: app-05x\nimage: nginx\ntag: v1\nport: 3000\napp_id: a9\n");
  testing::setFlag(session, "deploy", "image", "nginx");
  testing::setFlag(session, "deploy", "tag", "v2");
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Ok) << world.out();
  EXPECT_EQ(callsOf("POST"), (std::vector<std::string>{"POST " + kApps + "/a9/deploy"}));
  EXPECT_EQ(bodyOf("POST", kApps + "/a9/deploy"), (json{{"image", "nginx"}, {"image_tag", "v2"}}));
  // No plan is asked for or changed without --plan, and no variables are sent without a .env.
  EXPECT_TRUE(callsOf("PUT").empty());
  const std::vector<std::string> calls = http->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GET /api/container-app-plans"), 0);
  EXPECT_EQ(readFile(project + "/.kest.yml"),
            "# Kest Container config\nname: shop\nplan: app-05x\nimage: nginx\ntag: v2\nport: 3000\n"
            "app_id: a9\n");
  const std::string out = world.out();
  EXPECT_NE(out.find("🚀 Kest Container Deploy\n\n  🔄 Cập nhật app có sẵn: shop\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  ✓ Redeploy thành công!\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Tạo app mới"), std::string::npos);
  EXPECT_EQ(out.find("dùng thử"), std::string::npos);

  // -n naming another app than the file's: neither app is guessed at; -n shop is the same app.
  for (const std::string given : {"other", "Shop"}) {
    SCOPED_TRACE(given);
    world.term.stdoutText.clear();
    http->requests.clear();
    Session named;
    testing::setFlag(named, "deploy", "image", "nginx");
    testing::setFlag(named, "deploy", "name", given);
    const bool other = given == "other";
    EXPECT_EQ(testing::runCommand(world.ctx, named, "deploy", {}), other ? Outcome::Failed : Outcome::Ok);
    if (other) {
      EXPECT_TRUE(
          world.out().ends_with("  ✕ .kest.yml ghi app shop, không phải other. Dùng --app other để "
                                "cập nhật hoặc tạo app đó, hoặc --create để tạo app mới.\n"))
          << world.out();
    }
    EXPECT_EQ(callsOf("POST").size(), other ? 0u : 1u);
  }
}

// A build goes to the app's own image name; .env is merged over the app's variables and sent
// as the one env update the service takes, before the redeploy.
TEST_F(DeployUpdateTest, ABuildOfTheAppSendsTheMergedVariablesThenRedeploys) {
  scriptExisting();
  http->replyData("PUT", kApps + "/a9/env-vars", json::object());
  write(".kest.yml", "name: shop\napp_id: a9\n");
  write("Dockerfile", "FROM scratch\nEXPOSE 3000\n");
  write(".dockerignore", ".env\n");
  write(".env", "NEW=2\n");
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Ok) << world.out();
  // Pushed under the build's own tag and as latest; the redeploy names the build's tag.
  const auto docker = dockerCalls();
  ASSERT_GE(docker.size(), 2u);
  EXPECT_EQ(docker.back(), (std::vector<std::string>{"docker", "push", kRegistry + "/shop:latest"}));
  const std::string sent = bodyOf("POST", kApps + "/a9/deploy").value("image_tag", std::string());
  EXPECT_TRUE(std::regex_match(sent, std::regex("[0-9]{8}-[0-9]{6}-[0-9a-f]{7}"))) << sent;
  EXPECT_EQ(docker[docker.size() - 2],
            (std::vector<std::string>{"docker", "push", kRegistry + "/shop:" + sent}));
  EXPECT_EQ(world.out().find("cập nhật không đổi port"), std::string::npos);  // 3000 both
  EXPECT_EQ(bodyOf("PUT", kApps + "/a9/env-vars"), (json{{"env_vars", {{"OLD", "1"}, {"NEW", "2"}}}}));
  EXPECT_EQ(bodyOf("POST", kApps + "/a9/deploy"),
            (json{{"image", kRegistry + "/shop"}, {"image_tag", sent}}));
  const auto calls = http->calls();
  const auto put = std::find(calls.begin(), calls.end(), "PUT " + kApps + "/a9/env-vars");
  const auto redeploy = std::find(calls.begin(), calls.end(), "POST " + kApps + "/a9/deploy");
  EXPECT_LT(put, redeploy);
  EXPECT_TRUE(bodyOf("POST", kApps).is_null());

  // The same .env again changes nothing: no env update is sent. A port the app does not use is
  // not changed by the redeploy, and the user is told.
  http->requests.clear();
  world.term.stdoutText.clear();
  write("Dockerfile", "FROM scratch\nEXPOSE 9000\n");
  http->replyData(
      "GET", kApps + "/a9",
      {{"id", "a9"}, {"name", "shop"}, {"state", "running"}, {"env_vars", {{"OLD", "1"}, {"NEW", "2"}}}});
  Session again;
  EXPECT_EQ(testing::runCommand(world.ctx, again, "deploy", {}), Outcome::Ok) << world.out();
  EXPECT_TRUE(callsOf("PUT").empty());
  EXPECT_NE(world.out().find("  ⚠ App chạy ở port 3000; cập nhật không đổi port (9000)\n"), std::string::npos)
      << world.out();
  EXPECT_NE(readFile(project + "/.kest.yml").find("\nport: 3000\n"), std::string::npos);
}

TEST_F(DeployUpdateTest, AProjectFileWhoseAppIsGoneCreatesANewApp) {
  write(".kest.yml", "name: shop\napp_id: gone\n");
  http->reply("GET", kApps + "/gone", 404, "{}");
  scriptCreateAndRun();
  testing::setFlag(session, "deploy", "image", "nginx");
  testing::setFlag(session, "deploy", "plan", "app-05x");
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Ok) << world.out();
  EXPECT_NE(world.out().find("  ⚠ App gone của .kest.yml không còn trên tài khoản — tạo app mới.\n"
                             "  ✨ Tạo app mới\n"),
            std::string::npos)
      << world.out();
  EXPECT_EQ(createBody()["name"], "my-shop");
  EXPECT_NE(readFile(project + "/.kest.yml").find("app_id: a1\n"), std::string::npos);

  // Any other failure of that read ends the command: no second app on a guess.
  world.term.stdoutText.clear();
  http = std::make_shared<testing::FakeTransport>();
  world.ctx.http = http;
  http->reply("GET", kApps + "/a1", 500, R"({"message":"boom"})");
  EXPECT_EQ(testing::runCommand(world.ctx, session, "deploy", {}), Outcome::Failed);
  EXPECT_TRUE(callsOf("POST").empty());
}

// No project file, and the account has an app of the name deploy would create.
TEST_F(DeployUpdateTest, AnAppOfTheSameNameIsUpdatedOnlyAfterAYes) {
  const struct {
    std::string what;
    bool terminal;
    std::string input;
    Outcome outcome;
    bool updated;
    std::string line;
  } cases[] = {
      {"yes", true, "y\n", Outcome::Ok, true, "  🔄 Cập nhật app có sẵn: my-shop\n"},
      {"no", true, "n\n", Outcome::Declined, false,
       "  Hủy bỏ. Cập nhật: --app my-shop · tạo app mới: -n TEN-KHAC\n"},
      {"end of input", true, "", Outcome::Declined, false, "  Hủy bỏ."},
      {"no terminal", false, "y\n", Outcome::Failed, false,
       "  ✕ Tài khoản đã có app my-shop. Dùng --app my-shop để cập nhật app đó, hoặc --create để tạo app "
       "mới.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeWorld w;
    w.env.vars["HOME"] = root + "/home";
    w.ctx.cwd = project;
    w.term.inIsTerminal = c.terminal;
    w.term.input = c.input;
    http = std::make_shared<testing::FakeTransport>();
    w.ctx.http = http;
    scriptExisting("a9", "my-shop");
    fs::remove(project + "/.kest.yml");
    Session fresh;
    testing::setFlag(fresh, "deploy", "image", "nginx");
    EXPECT_EQ(testing::runCommand(w.ctx, fresh, "deploy", {}), c.outcome) << w.out();
    EXPECT_NE(w.out().find(c.line), std::string::npos) << w.out();
    EXPECT_EQ(callsOf("POST"), c.updated ? std::vector<std::string>{"POST " + kApps + "/a9/deploy"}
                                         : std::vector<std::string>{});
    EXPECT_EQ(fs::exists(project + "/.kest.yml"), c.updated);
    if (c.terminal) {
      EXPECT_NE(w.out().find("Cập nhật app này? [y/N]: "), std::string::npos);
    }
  }
}

// --app names the app exactly (a near match is none) or the new app's name; --create never
// looks.
TEST_F(DeployUpdateTest, TheAppFlagUpdatesOrCreatesAndCreateAlwaysCreates) {
  const struct {
    std::string what;
    std::vector<std::string> flags;  // name=value, or a bare name for a switch
    json search;                     // what GET ?search=<word> gives
    std::string searchWord;
    Outcome outcome;
    std::string call;  // the one POST expected
    std::string line;
  } cases[] = {
      {"--app by name",
       {"app=shop"},
       json::array({{{"id", "a9"}, {"name", "shop"}}}),
       "shop",
       Outcome::Ok,
       "POST " + kApps + "/a9/deploy",
       "  🔄 Cập nhật app có sẵn: shop\n"},
      {"--app by id",
       {"app=a9"},
       json::array({{{"id", "a9"}, {"name", "shop"}}}),
       "a9",
       Outcome::Ok,
       "POST " + kApps + "/a9/deploy",
       "  🔄 Cập nhật app có sẵn: shop\n"},
      {"--app new, a near match only",
       {"app=sho"},
       json::array({{{"id", "a9"}, {"name", "shop"}}}),
       "sho",
       Outcome::Ok,
       "POST " + kApps,
       "  ✨ Tạo app mới\n"},
      {"--app not a name the tool makes",
       {"app=My Shop"},
       json::array(),
       "My+Shop",
       Outcome::Failed,
       "",
       "  ✕ Tên app không hợp lệ: My Shop (chỉ a-z, 0-9 và -). Dùng: --app my-shop\n"},
      {"--create with an app of the name",
       {"create"},
       json::array({{{"id", "a9"}, {"name", "my-shop"}}}),
       "my-shop",
       Outcome::Ok,
       "POST " + kApps,
       "  ✨ Tạo app mới\n"},
      {"--app and --create",
       {"app=shop", "create"},
       json::array(),
       "shop",
       Outcome::Failed,
       "",
       "  ✕ --app và --create không dùng cùng nhau.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    world.term.stdoutText.clear();
    fs::remove(project + "/.kest.yml");
    http = std::make_shared<testing::FakeTransport>();
    world.ctx.http = http;
    http->replyData("GET", "/api/container-app-plans", plans());
    http->replyData("GET", kApps + "?search=" + c.searchWord, c.search);
    scriptExisting();
    scriptCreateAndRun();
    http->replyData("PUT", kApps + "/a9", json::object());  // --plan on an update changes the plan
    Session fresh;
    testing::setFlag(fresh, "deploy", "image", "nginx");
    testing::setFlag(fresh, "deploy", "plan", "app-05x");
    for (const std::string& flag : c.flags) {
      const auto eq = flag.find('=');
      if (eq == std::string::npos)
        testing::setFlag(fresh, "deploy", flag, true);
      else
        testing::setFlag(fresh, "deploy", flag.substr(0, eq), flag.substr(eq + 1));
    }
    EXPECT_EQ(testing::runCommand(world.ctx, fresh, "deploy", {}), c.outcome) << world.out();
    EXPECT_NE(world.out().find(c.line), std::string::npos) << world.out();
    EXPECT_EQ(callsOf("POST"),
              c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    if (c.call == "POST " + kApps) {
      EXPECT_EQ(createBody()["name"], c.what.starts_with("--app") ? c.searchWord : "my-shop");
      if (c.what.starts_with("--create")) {
        for (const std::string& call : http->calls()) EXPECT_EQ(call.find("?search="), std::string::npos);
      }
    }
  }
}

// --plan on an update: upgrade's lines (the change and its cost for the app's replicas), the
// plan change call after the push and before the redeploy; the document says it was no create.
TEST_F(DeployUpdateTest, APlanChangeOnAnUpdateShowsItsCostAndTheDocumentSaysCreatedFalse) {
  scriptExisting();
  http->replyData("GET", "/api/user", {{"account", {{"balance", 288000}}}, {"balance", 288000}});
  http->replyData("PUT", kApps + "/a9", json::object());
  write(".kest.yml", "name: shop\napp_id: a9\n");
  EXPECT_EQ(execute(world.ctx, session, {"deploy", "-i", "nginx", "--plan", "app-1x", "-o", "json"}), 0)
      << world.term.stderrText;
  const std::string err = world.term.stderrText;
  EXPECT_NE(err.find("\n  Đổi gói sang Standard...\n"
                     "  💰 Chi phí:  250đ/giờ × 2 = 500đ/giờ · ≈ 360.000đ/30 ngày\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("  ✓ Đã đổi sang gói Standard\n"), std::string::npos) << err;
  EXPECT_EQ(bodyOf("PUT", kApps + "/a9"), (json{{"container_app_plan_id", "p2"}}));
  const auto calls = http->calls();
  EXPECT_LT(std::find(calls.begin(), calls.end(), "PUT " + kApps + "/a9"),
            std::find(calls.begin(), calls.end(), "POST " + kApps + "/a9/deploy"));
  const json doc = json::parse(world.out());
  EXPECT_EQ(doc["created"], false);
  EXPECT_EQ(doc["id"], "a9");
  EXPECT_EQ(doc["image"], "nginx:latest");
  EXPECT_EQ(doc["plan"], plans()[1]);
  EXPECT_NE(readFile(project + "/.kest.yml").find("plan: app-1x\n"), std::string::npos);

  // The plan the app is on already: nothing to change, no cost lines.
  world.term.stdoutText.clear();
  world.term.stderrText.clear();
  http->requests.clear();
  Session same;
  EXPECT_EQ(execute(world.ctx, same, {"deploy", "-i", "nginx", "--plan", "app-05x", "-o", "json"}), 0)
      << world.term.stderrText;
  EXPECT_TRUE(callsOf("PUT").empty());
  EXPECT_EQ(world.term.stderrText.find("Đổi gói"), std::string::npos) << world.term.stderrText;
  EXPECT_EQ(json::parse(world.out())["plan"], plans()[0]);

  // A create says created: true.
  fs::remove(project + "/.kest.yml");
  world.term.stdoutText.clear();
  scriptCreateAndRun();
  Session fresh;
  EXPECT_EQ(
      execute(world.ctx, fresh, {"deploy", "-i", "nginx", "--plan", "app-1x", "--create", "-o", "json"}), 0);
  EXPECT_EQ(json::parse(world.out())["created"], true);
}

// Lines are trimmed at their ends and then split at the first equals sign: "K = v " gives the key
// "K " and the value " v", and Q keeps the second equals sign in its value. Quotes and the word
// export are kept as plain text, an empty key or value is allowed, a carriage return is dropped,
// and the last of two equal keys wins.
TEST(EnvFile, ParsesLikeTheServiceExpects) {
  struct Case {
    std::string content;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"", {}},
      {"A=1\r\nB=2", {{"A", "1"}, {"B", "2"}}},
      {"  # note\n\nexport X=1\n", {{"export X", "1"}}},
      {"Q=\"a=b\"\nEMPTY=\n=v\n", {{"Q", "\"a=b\""}, {"EMPTY", ""}, {"", "v"}}},
      {"K = v \nK2\n", {{"K ", " v"}}},
      {"D=1\nD=2\n", {{"D", "2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseEnvFile(c.content), c.expected) << c.content;
}

// Shares the whole setup with the deploy tests and differs just in the name under which the tests
// are grouped.
class PushCommandTest : public DeployCommandTest {};

TEST_F(PushCommandTest, WithoutAProjectFileItAsksForADeployFirst) {
  testing::runCommand(world.ctx, session, "push", {});
  EXPECT_NE(world.out().find("  ✕ Không tìm thấy .kest.yml. Chạy 'kest-container deploy' trước.\n"),
            std::string::npos);
  // The docker check ran before.
  EXPECT_EQ(dockerCalls().at(0)[1], "version");

  world.term.stdoutText.clear();
  // An app_id line without a value counts the same as no file: there is no app to push to.
  write(".kest.yml", "name: shop\napp_id:\n");
  testing::runCommand(world.ctx, session, "push", {});
  EXPECT_NE(world.out().find("  ✕ Không tìm thấy .kest.yml"), std::string::npos);
}

TEST_F(PushCommandTest, AnAppThatNoLongerExists) {
  write(".kest.yml", "name: shop\napp_id: gone\n");
  // The recorded id is looked up first, and a 404 there gets a message of its own that tells the
  // user the app is gone.
  http->reply("GET", kApps + "/gone", 404, "{}");
  testing::runCommand(world.ctx, session, "push", {});
  EXPECT_NE(world.out().find("  ✕ App không tồn tại: not found\n"), std::string::npos);
}

TEST_F(PushCommandTest, ARegistryHostThatIsNoHostStopsBeforeDocker) {
  write(".kest.yml", "name: shop\nimage: nginx\ntag: alpine\napp_id: a1\n");
  write("Dockerfile", "FROM scratch\n");
  world.env.vars["KEST_REGISTRY_HOST"] = "127.0.0.1:5000/other";
  EXPECT_EQ(testing::runCommand(world.ctx, session, "push", {}), Outcome::Failed);
  EXPECT_EQ(world.out(),
            "  ✕ KEST_REGISTRY_HOST is not a registry host (host or host:port): \"127.0.0.1:5000/other\"\n");
  EXPECT_TRUE(dockerCalls().empty());
  EXPECT_TRUE(http->requests.empty());
}

TEST_F(PushCommandTest, RebuildsAndRedeploysTheRecordedApp) {
  write(".kest.yml", "name: shop\nimage: nginx\ntag: alpine\napp_id: a1\n");
  write("Dockerfile", "FROM scratch\n");
  http->replyData("GET", kApps + "/a1",
                  {{"id", "a1"},
                   {"name", "shop"},
                   {"slug", "shop-s"},
                   {"state", "running"},
                   {"external_url", "https://shop.x"}});
  http->replyData("POST", kApps + "/a1/deploy", json::object());
  testing::runCommand(world.ctx, session, "push", {});

  const HttpRequest* redeploy = nullptr;
  for (const auto& r : http->requests)
    if (testing::FakeTransport::targetOf(r.url) == kApps + "/a1/deploy") redeploy = &r;
  ASSERT_NE(redeploy, nullptr);
  const std::string tag = json::parse(*redeploy->body).value("image_tag", "");
  EXPECT_EQ(json::parse(*redeploy->body), (json{{"image", kRegistry + "/shop"}, {"image_tag", tag}}));
  EXPECT_EQ(tag.rfind(kTagTime + "-", 0), 0u) << tag;
  EXPECT_EQ(dockerCalls()[2][5], "kest-app-shop:" + tag);
  EXPECT_EQ(dockerCalls()[2][7], "kest-app-shop:latest");
  // The pushed image is the one recorded now, in the registry's name.
  EXPECT_EQ(readFile(project + "/.kest.yml"),
            "# Kest Container config\nname: shop\nplan: \nimage: " + kRegistry + "/shop\ntag: " + tag +
                "\nport: 0\napp_id: a1\n");
  const std::string out = world.out();
  EXPECT_NE(out.find("\n🔄 Kest Container Push\n\n  📱 App:      shop\n  🌐 URL:      https://shop.x\n"),
            std::string::npos);
  EXPECT_NE(out.find("  📤 Pushing (chỉ layers thay đổi)..."), std::string::npos);
  // A redeploy's success: no free days promised, those are a new app's.
  EXPECT_NE(out.find("\n  ✓ Redeploy thành công!\n\n  🌐 URL: https://shop.x\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("dùng thử"), std::string::npos) << out;
  EXPECT_EQ(out.find("Deploy thành công"), std::string::npos) << out;
  EXPECT_EQ(out.find("Auto-generate"), std::string::npos);
}

// .kest.yml changes only when the redeploy of its own app ran; a build in the second of the
// recorded tag waits for the next one, so the service is never sent the tag it already has.
TEST_F(PushCommandTest, TheRecordedTagMovesOnlyWithASuccessfulRedeployOfTheRecordedApp) {
  gitSha = "abcdef1";
  const std::string recorded = "# Kest Container config\nname: shop\nplan: app-05x\nimage: " + kRegistry +
                               "/shop\ntag: " + kTagTime + "-abcdef1\nport: 3000\napp_id: a1\n";
  write("Dockerfile", "FROM scratch\n");
  write(".kest.yml", recorded);
  const json app = {{"id", "a1"}, {"name", "shop"}, {"state", "running"}};
  http->replyData("GET", kApps + "/a1", app);
  http->replyData("POST", kApps + "/a1/deploy", json::object());
  EXPECT_EQ(testing::runCommand(world.ctx, session, "push", {}), Outcome::Ok) << world.out();
  const std::string next = kTagTime.substr(0, kTagTime.size() - 1) + "1-abcdef1";
  EXPECT_EQ(redeployBody("a1")["image_tag"], next);
  EXPECT_EQ(world.clock.sleeps.front(), std::chrono::milliseconds(1000));
  EXPECT_EQ(readFile(project + "/.kest.yml"),
            "# Kest Container config\nname: shop\nplan: app-05x\nimage: " + kRegistry +
                "/shop\ntag: " + next + "\nport: 3000\napp_id: a1\n");

  // A redeploy that fails, and a push of another app: the file stays as it is.
  write(".kest.yml", recorded);
  http = std::make_shared<testing::FakeTransport>();
  world.ctx.http = http;
  http->replyData("GET", kApps + "/a1", app);
  http->reply("POST", kApps + "/a1/deploy", 500, R"({"message":"boom"})");
  EXPECT_EQ(testing::runCommand(world.ctx, session, "push", {}), Outcome::Failed);
  EXPECT_EQ(readFile(project + "/.kest.yml"), recorded);

  http = std::make_shared<testing::FakeTransport>();
  world.ctx.http = http;
  const json other = {{"id", "b2"}, {"name", "other"}, {"state", "running"}};
  http->replyData("GET", kApps + "?search=b2", json::array({other}));
  http->replyData("GET", kApps + "/b2", other);
  http->replyData("POST", kApps + "/b2/deploy", json::object());
  EXPECT_EQ(testing::runCommand(world.ctx, session, "push", {"b2"}), Outcome::Ok) << world.out();
  EXPECT_EQ(redeployBody("b2")["image"], kRegistry + "/other");
  EXPECT_EQ(readFile(project + "/.kest.yml"), recorded);
}

TEST_F(PushCommandTest, OutcomesAndTheJsonDocument) {
  write(".kest.yml", "name: shop\napp_id: a1\n");
  write("Dockerfile", "FROM scratch\n");
  http->replyData("GET", kApps + "/a1",
                  {{"id", "a1"},
                   {"name", "shop"},
                   {"slug", "shop-s"},
                   {"state", "running"},
                   {"external_url", "https://shop.x"}});
  http->replyData("POST", kApps + "/a1/deploy", json::object());
  EXPECT_EQ(execute(world.ctx, session, {"push", "-o", "json"}), 0) << world.term.stderrText;
  const json doc = json::parse(world.out());
  EXPECT_EQ(doc["id"], "a1");
  EXPECT_EQ(doc["url"], "https://shop.x");
  EXPECT_EQ(doc["tag"], redeployBody("a1")["image_tag"]);
  EXPECT_NE(world.term.stderrText.find("🔄 Kest Container Push"), std::string::npos);

  // The redeploy refused, the token refused there or at the first read, and a deploy that fails.
  const json recorded = {{"id", "a1"}, {"name", "shop"}};
  const struct {
    std::function<void(testing::FakeTransport&)> script;
    Outcome outcome;
  } cases[] = {
      {[&](auto& t) {
         t.replyData("GET", kApps + "/a1", recorded);
         t.reply("POST", kApps + "/a1/deploy", 500, R"({"message":"boom"})");
       },
       Outcome::Failed},
      {[&](auto& t) {
         t.replyData("GET", kApps + "/a1", recorded);
         t.reply("POST", kApps + "/a1/deploy", 401, "{}");
       },
       Outcome::NotLoggedIn},
      {[&](auto& t) {
         t.replyData("GET", kApps + "/a1", recorded);
         t.replyData("GET", kApps + "/a1", {{"state", "error"}});
         t.replyData("POST", kApps + "/a1/deploy", json::object());
       },
       Outcome::Failed},
      {[](auto& t) { t.reply("GET", kApps + "/a1", 401, "{}"); }, Outcome::NotLoggedIn},
  };
  for (const auto& c : cases) {
    auto t = std::make_shared<testing::FakeTransport>();
    c.script(*t);
    world.ctx.http = t;
    EXPECT_EQ(testing::runCommand(world.ctx, session, "push", {}), c.outcome) << world.out();
  }
}

TEST_F(PushCommandTest, ABuildFailureEndsBeforeTheRedeploy) {
  write(".kest.yml", "name: shop\napp_id: a1\n");
  // There is no Dockerfile, so one is generated for Node.js before the build that then fails.
  write("package.json", R"({"dependencies":{"express":"4"},"scripts":{"start":"node s.js"}})");
  http->replyData("GET", kApps + "/a1", {{"id", "a1"}, {"name", "shop"}});
  world.procs.handler = [](const ProcessSpec& spec) {
    ProcessResult r;
    r.started = true;
    // Only build fails. The docker checks before it must succeed or the command would end sooner,
    // for another reason.
    r.exitCode = spec.argv.size() > 1 && spec.argv[1] == "build" ? 1 : 0;
    return r;
  };
  testing::runCommand(world.ctx, session, "push", {});
  EXPECT_NE(world.out().find("  📝 Auto-generate Dockerfile cho Node.js\n"), std::string::npos);
  EXPECT_NE(world.out().find("  ✕ Build thất bại\n"), std::string::npos);
  // The redeploy is a POST, so reads alone mean that a failed build left the running app as it
  // was.
  for (const auto& r : http->requests) EXPECT_EQ(r.method, "GET");
}

}  // namespace
}  // namespace kest
