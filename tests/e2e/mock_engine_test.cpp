// kest-mock on a real container engine and registry (scripts/engine): images built here from
// the host's busybox, pushed, then run, served, looked into and removed through kest-mock.
//
// The engine comes from two variables, which scripts/test exports once `scripts/engine start`
// succeeded: KEST_TEST_DOCKER_HOST (unix://…/docker.sock) and KEST_TEST_REGISTRY_HOST
// (127.0.0.1:PORT); KEST_TEST_REGISTRY_PASSWORD too when the registry's password is not the
// emulator's demo token. Without them, without an engine that answers or without busybox
// (/bin/busybox or /usr/bin/busybox, from busybox-static), every test here is skipped and
// says why.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run_binary.h"
#include "run_pty.h"
#include "test_files.h"

namespace kest {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The engine the tests use, and the docker commands the tests themselves run on it (with a
// DOCKER_CONFIG of their own for the registry login).
struct Engine {
  std::string host;
  std::string registry;
  std::string password = "kest_demo_token";
  std::string busybox;
  testing::TempDir config;

  testing::EnvMap env() const {
    return {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", config.path()},  {"DOCKER_HOST", host},
            {"DOCKER_CONFIG", config.path()},         {"DOCKER_BUILDKIT", "0"}, {"LANG", "C.UTF-8"}};
  }

  testing::RunResult docker(std::vector<std::string> args, const std::string& stdinText = "",
                            const std::string& cwd = "") const {
    testing::RunOptions o;
    o.program = "docker";
    o.args = std::move(args);
    o.env = env();
    o.stdinText = stdinText;
    o.cwd = cwd;
    o.timeout = 60s;
    return testing::runProgram(o);
  }

  // The ids of the containers with these labels ("key=value" each), running or not.
  std::vector<std::string> containers(const std::vector<std::string>& labels) const {
    std::vector<std::string> args = {"ps", "--all", "--quiet"};
    for (const auto& label : labels) args.insert(args.end(), {"--filter", "label=" + label});
    auto listed = docker(args);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    std::vector<std::string> ids;
    std::istringstream lines(listed.out);
    for (std::string id; std::getline(lines, id);) {
      if (!id.empty()) ids.push_back(id);
    }
    return ids;
  }

  bool hasImage(const std::string& image) const {
    return docker({"image", "inspect", "--format", "{{.Id}}", image}).exitCode == 0;
  }
};

// One kest-mock process on the engine: its two announced lines read, its standard error kept
// as it comes (for the label of its containers), stopped with SIGTERM.
class EngineMock {
 public:
  EngineMock(const Engine& engine, const std::string& token) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = {KEST_MOCK_BINARY, "--port",    "0",          "--token",      token,
                                     "--engine",       engine.host, "--registry", engine.registry};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(KEST_MOCK_BINARY, argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    stderrReader_ = std::thread([this, fd = err[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.append(buffer, static_cast<size_t>(n));
      }
      ::close(fd);
    });
    lines_ = readLines(2, 10s);
  }

  ~EngineMock() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stderrReader_.joinable()) stderrReader_.join();
    if (out_ >= 0) ::close(out_);
  }

  // The lines it printed first: "listening on …" and "registry …".
  const std::vector<std::string>& announced() const { return lines_; }
  std::string url() const {
    const std::string prefix = "listening on ";
    return !lines_.empty() && lines_[0].starts_with(prefix) ? lines_[0].substr(prefix.size()) : "";
  }

  // The label value of its containers, from its start-up line on standard error (waited for).
  std::string instance() {
    static const std::regex kLabel("labelled kest-mock=([A-Za-z0-9]+)");
    for (auto deadline = Clock::now() + 5s; Clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
      std::lock_guard<std::mutex> lock(mutex_);
      std::smatch m;
      if (std::regex_search(errors_, m, kLabel)) return m[1];
    }
    return "";
  }

  // SIGTERM, then its exit status (bounded; -1 when it did not end).
  int stop() {
    ::kill(pid_, SIGTERM);
    for (auto deadline = Clock::now() + 20s; Clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  std::string errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

 private:
  std::vector<std::string> readLines(size_t count, std::chrono::milliseconds limit) {
    std::vector<std::string> lines;
    std::string text;
    auto deadline = Clock::now() + limit;
    while (std::count(text.begin(), text.end(), '\n') < static_cast<long>(count) && Clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      text += c;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::vector<std::string> lines_;
  std::thread stderrReader_;
  std::mutex mutex_;
  std::string errors_;
};

class MockOnEngine : public ::testing::Test {
 protected:
  // Logs in to the registry and builds the images once for every test here: each a busybox
  // root of its own, FROM scratch.
  static void SetUpTestSuite() {
    engine_ = new Engine();
    engine_->host = environment("KEST_TEST_DOCKER_HOST");
    engine_->registry = environment("KEST_TEST_REGISTRY_HOST");
    if (!environment("KEST_TEST_REGISTRY_PASSWORD").empty())
      engine_->password = environment("KEST_TEST_REGISTRY_PASSWORD");
    if (engine_->host.empty() || engine_->registry.empty()) {
      skip_ =
          "no engine: KEST_TEST_DOCKER_HOST and KEST_TEST_REGISTRY_HOST are not set (scripts/engine start)";
      return;
    }
    for (const char* path : {"/bin/busybox", "/usr/bin/busybox"}) {
      if (engine_->busybox.empty() && ::access(path, X_OK) == 0) engine_->busybox = path;
    }
    if (engine_->busybox.empty()) {
      skip_ = "no /bin/busybox or /usr/bin/busybox (busybox-static) to build the test images from";
      return;
    }
    auto version = engine_->docker({"version", "--format", "{{.Server.Version}}"});
    if (version.exitCode != 0) {
      skip_ = "the engine at " + engine_->host + " does not answer: " + version.err;
      return;
    }
    auto login = engine_->docker({"login", engine_->registry, "--username", "kest", "--password-stdin"},
                                 engine_->password + "\n");
    if (login.exitCode != 0) {
      skip_ = "cannot log in to the registry " + engine_->registry + ": " + login.err;
      return;
    }
    // A root of busybox and the links to it the images use (COPY keeps links; no RUN, which
    // would start a container per build).
    context_ = new testing::TempDir();
    std::filesystem::create_directories(context_->file("root/bin"));
    std::filesystem::copy_file(engine_->busybox, context_->file("root/bin/busybox"));
    for (const char* tool : {"sh", "httpd", "cat"})
      std::filesystem::create_symlink("busybox", context_->file(std::string("root/bin/") + tool));
    context_->write("one/index.html", "page one\n");
    context_->write("two/index.html", "page two\n");
    const std::string base = "FROM scratch\nCOPY root /\n";
    // The shell stays the container's first process and ends at SIGTERM (a first process that
    // sets no handler would wait out docker stop's grace time).
    const std::string server =
        "CMD [\"/bin/sh\", \"-c\", \"trap 'exit 0' TERM; echo serving on $PORT; httpd -f -v -p $PORT -h /www "
        "& "
        "wait\"]\n";
    const std::string tag = std::to_string(::getpid());
    const std::string repository = engine_->registry + "/kest-mock-e2e/web";
    struct Build {
      std::string image;
      std::string dockerfile;
      bool keepLocal;  // else removed after the push, so kest-mock has to pull it
    };
    const Build builds[] = {
        {repository + ":one-" + tag, base + "COPY one /www\n" + server, true},
        {repository + ":two-" + tag, base + "COPY two /www\n" + server, false},
        {repository + ":exit3-" + tag, base + "CMD [\"/bin/sh\", \"-c\", \"echo about to fail; exit 3\"]\n",
         false},
    };
    for (const Build& build : builds) {
      context_->write("Dockerfile", build.dockerfile);
      auto built = engine_->docker({"build", "--quiet", "--tag", build.image, "."}, "", context_->path());
      auto pushed = built.exitCode == 0 ? engine_->docker({"push", "--quiet", build.image}) : built;
      if (pushed.exitCode != 0) {
        skip_ = "cannot build and push " + build.image + ": " + pushed.err;
        return;
      }
      if (!build.keepLocal) engine_->docker({"rmi", build.image});
    }
    one_ = builds[0].image;
    two_ = builds[1].image;
    exit3_ = builds[2].image;
    local_ = "kest-mock-e2e-local:" + tag;
    engine_->docker({"tag", one_, local_});
  }

  static void TearDownTestSuite() {
    if (engine_ && skip_.empty()) engine_->docker({"rmi", one_, local_});
    delete context_;
    delete engine_;
    context_ = nullptr;
    engine_ = nullptr;
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }

  const Engine& engine() const { return *engine_; }

  static std::string token() { return engine_->password; }

  static httplib::Headers auth() { return {{"Authorization", "Bearer " + token()}}; }

  // POST /container-apps; the new app's id.
  static std::string create(httplib::Client& api, const std::string& name, const std::string& image,
                            const Json& env = nullptr) {
    auto colon = image.rfind(':');
    Json body = {{"name", name},
                 {"plan_id", "plan-05x"},
                 {"billing_cycle", "hourly"},
                 {"image", image.substr(0, colon)},
                 {"image_tag", image.substr(colon + 1)},
                 {"port", 8080},
                 {"source_type", "registry"},
                 {"env_vars", env}};
    auto created = api.Post("/api/container-apps", auth(), body.dump(), "application/json");
    EXPECT_TRUE(created && created->status == 201) << (created ? created->body : "no reply");
    return created ? Json::parse(created->body, nullptr, false)["data"].value("id", "") : "";
  }

  static Json app(httplib::Client& api, const std::string& id) {
    auto got = api.Get(("/api/container-apps/" + id).c_str(), auth());
    return got ? Json::parse(got->body, nullptr, false)["data"] : Json();
  }

  // Polls the app until its state is `wanted` (bounded); the state last seen.
  static std::string waitForState(httplib::Client& api, const std::string& id, const std::string& wanted) {
    std::string state;
    for (auto deadline = Clock::now() + 15s; Clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      state = app(api, id).value("state", "");
      if (state == wanted) break;
    }
    return state;
  }

  static int post(httplib::Client& api, const std::string& path, const Json& body = Json::object()) {
    auto sent = api.Post(path.c_str(), auth(), body.dump(), "application/json");
    return sent ? sent->status : 0;
  }

  // A container's state as the engine says ("running", "exited"), polled until it is `wanted`
  // (bounded).
  std::string containerState(const std::string& id, const std::string& wanted) const {
    std::string state;
    for (auto deadline = Clock::now() + 10s; Clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      auto seen = engine().docker({"inspect", "--format", "{{.State.Status}}", id});
      state = seen.out.substr(0, seen.out.find('\n'));
      if (state == wanted) break;
    }
    return state;
  }

  static std::string logs(httplib::Client& api, const std::string& id) {
    auto got = api.Get(("/api/container-apps/" + id + "/logs?lines=50").c_str(), auth());
    return got ? Json::parse(got->body, nullptr, false)["data"].value("logs", "") : "";
  }

  // GET / of `url` until it answers with `wanted` (a new container may need a moment to listen);
  // the last body seen.
  static std::string page(const std::string& url, const std::string& wanted) {
    std::string body;
    for (auto deadline = Clock::now() + 10s; Clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      httplib::Client client(url);
      client.set_connection_timeout(2, 0);
      client.set_read_timeout(2, 0);
      auto got = client.Get("/");
      body = got ? got->body : "";
      if (body == wanted) break;
    }
    return body;
  }

  static inline Engine* engine_ = nullptr;
  static inline testing::TempDir* context_ = nullptr;
  static inline std::string skip_;
  static inline std::string one_, two_, exit3_, local_;
};

TEST_F(MockOnEngine, ServesTheImageRedeploysOnTheSameAddressAndLeavesNothingBehind) {
  EngineMock mock(engine(), token());
  ASSERT_EQ(mock.announced().size(), 2u) << mock.errors();
  EXPECT_EQ(mock.announced()[1], "registry " + engine().registry);
  const std::string instance = mock.instance();
  ASSERT_FALSE(instance.empty()) << mock.errors();
  httplib::Client api(mock.url());
  api.set_read_timeout(10, 0);

  std::string web = create(api, "web", one_, {{"GREETING", "hello from the app"}});
  ASSERT_EQ(waitForState(api, web, "running"), "running") << logs(api, web);
  const std::string url = app(api, web).value("external_url", "");
  ASSERT_TRUE(std::regex_match(url, std::regex(R"(http://127\.0\.0\.1:\d+)"))) << url;
  EXPECT_EQ(page(url, "page one\n"), "page one\n");
  // The container's own output, from both of its streams: its first line, and httpd's line for
  // the request just served.
  std::string log = logs(api, web);
  EXPECT_NE(log.find(" serving on 8080"), std::string::npos) << log;
  EXPECT_NE(log.find("response:200"), std::string::npos) << log;

  // The tool's terminal runs inside the container, whose host name is its id's first 12 digits.
  auto ids = engine().containers({"kest-mock=" + instance, "kest-mock.app=" + web});
  ASSERT_EQ(ids.size(), 1u);
  testing::TempDir home;
  home.write(".kest/config.json", Json{{"api_endpoint", mock.url() + "/api"}, {"token", token()}}.dump(),
             0600);
  auto inside = testing::runBinary({"terminal", "web", "-c", "cat /etc/hostname; echo $GREETING; exit 4"},
                                   testing::baseEnvironment(home.path()));
  EXPECT_EQ(inside.exitCode, 4) << inside.err;
  EXPECT_EQ(inside.out, ids[0] + "\nhello from the app\n");
  // A shell at a terminal is docker exec -it in the container.
  testing::PtyOptions shell;
  shell.args = {"terminal", "web"};
  shell.env = testing::baseEnvironment(home.path());
  shell.env["TERM"] = "xterm";
  shell.steps = {{"Gõ ~. ở đầu dòng để đóng phiên.", "cat /etc/hostname\r"}, {ids[0], "exit 7\r"}};
  shell.timeout = 20s;
  auto session = testing::runInPty(shell);
  EXPECT_FALSE(session.timedOut) << session.error << "\n" << session.output;
  EXPECT_EQ(session.exitCode, 7) << session.output;

  // A redeploy of another tag: a new container on the same address.
  auto redeployed =
      api.Post(("/api/container-apps/" + web + "/deploy").c_str(), auth(),
               Json{{"image_tag", two_.substr(two_.rfind(':') + 1)}}.dump(), "application/json");
  ASSERT_TRUE(redeployed && redeployed->status == 200);
  ASSERT_EQ(waitForState(api, web, "running"), "running") << logs(api, web);
  EXPECT_EQ(app(api, web).value("external_url", ""), url);
  EXPECT_EQ(page(url, "page two\n"), "page two\n");
  auto replaced = engine().containers({"kest-mock=" + instance, "kest-mock.app=" + web});
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_NE(replaced[0], ids[0]);

  // An image the engine has, named without the registry, runs as it is (deploy -i).
  std::string local = create(api, "local", local_);
  ASSERT_EQ(waitForState(api, local, "running"), "running") << logs(api, local);
  EXPECT_EQ(page(app(api, local).value("external_url", ""), "page one\n"), "page one\n");

  auto destroyed = api.Delete(("/api/container-apps/" + web).c_str(), auth());
  ASSERT_TRUE(destroyed && destroyed->status == 200);
  EXPECT_TRUE(engine().containers({"kest-mock=" + instance, "kest-mock.app=" + web}).empty());
  EXPECT_EQ(engine().containers({"kest-mock=" + instance}).size(), 1u);  // the local one runs on

  EXPECT_EQ(mock.stop(), 0) << mock.errors();
  EXPECT_TRUE(engine().containers({"kest-mock=" + instance}).empty());
  // It removes what it pulled (two), and neither the image the engine had under the registry's
  // name before (one: as after the tool's own build) nor the local one.
  EXPECT_FALSE(engine().hasImage(two_));
  EXPECT_TRUE(engine().hasImage(one_));
  EXPECT_TRUE(engine().hasImage(local_));
}

// Stop and start act on the container; a new environment takes a new one; a scaled app runs one
// container and reports the count; its load is the container's.
TEST_F(MockOnEngine, StopStartEnvironmentScaleAndMetricsActOnTheContainer) {
  EngineMock mock(engine(), token());
  const std::string instance = mock.instance();
  ASSERT_FALSE(instance.empty()) << mock.errors();
  httplib::Client api(mock.url());
  api.set_read_timeout(10, 0);
  std::string web = create(api, "web", one_);
  ASSERT_EQ(waitForState(api, web, "running"), "running") << logs(api, web);
  const std::string url = app(api, web).value("external_url", "");
  auto first = engine().containers({"kest-mock=" + instance, "kest-mock.app=" + web});
  ASSERT_EQ(first.size(), 1u);

  ASSERT_EQ(post(api, "/api/container-apps/" + web + "/stop"), 200);
  EXPECT_EQ(app(api, web).value("state", ""), "stopped");
  EXPECT_EQ(containerState(first[0], "exited"), "exited");
  ASSERT_EQ(post(api, "/api/container-apps/" + web + "/start"), 200);
  ASSERT_EQ(waitForState(api, web, "running"), "running") << logs(api, web);
  EXPECT_EQ(engine().containers({"kest-mock=" + instance, "kest-mock.app=" + web}), first);
  EXPECT_EQ(containerState(first[0], "running"), "running");
  EXPECT_EQ(page(url, "page one\n"), "page one\n");

  auto put = api.Put(("/api/container-apps/" + web + "/env-vars").c_str(), auth(),
                     Json{{"env_vars", {{"GREETING", "hi"}}}}.dump(), "application/json");
  ASSERT_TRUE(put && put->status == 200);
  ASSERT_EQ(waitForState(api, web, "running"), "running") << logs(api, web);
  auto second = engine().containers({"kest-mock=" + instance, "kest-mock.app=" + web});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  auto env = engine().docker({"inspect", "--format", "{{range .Config.Env}}{{println .}}{{end}}", second[0]});
  EXPECT_NE(env.out.find("GREETING=hi\n"), std::string::npos) << env.out;
  EXPECT_NE(env.out.find("PORT=8080\n"), std::string::npos) << env.out;

  ASSERT_EQ(post(api, "/api/container-apps/" + web + "/scale", {{"replicas", 3}}), 200);
  auto metrics = api.Get(("/api/container-apps/" + web + "/metrics").c_str(), auth());
  ASSERT_TRUE(metrics && metrics->status == 200);
  Json data = Json::parse(metrics->body, nullptr, false)["data"];
  EXPECT_EQ(data.value("state", ""), "running");
  EXPECT_EQ(data.value("replicas", 0), 3);
  // The pod is listed once docker stats was read (a busybox httpd takes less than a megabyte).
  ASSERT_EQ(data["pods"].size(), 1u) << data.dump();
  EXPECT_EQ(data["pods"][0].value("name", ""), "kest-mock-" + instance + "-" + web + "-2");
  EXPECT_EQ(data["pods"][0].value("type", ""), "app");
  EXPECT_EQ(engine().containers({"kest-mock=" + instance, "kest-mock.app=" + web}).size(), 1u);

  EXPECT_EQ(mock.stop(), 0) << mock.errors();
  EXPECT_TRUE(engine().containers({"kest-mock=" + instance}).empty());
}

TEST_F(MockOnEngine, AnImageThatExitsOrCannotBePulledFailsWithTheReasonInTheLogs) {
  EngineMock mock(engine(), token());
  const std::string instance = mock.instance();
  ASSERT_FALSE(instance.empty()) << mock.errors();
  httplib::Client api(mock.url());
  api.set_read_timeout(10, 0);
  struct Case {
    std::string name;
    std::string image;
    std::vector<std::string> logged;  // in this order
  };
  const Case cases[] = {
      {"exits", exit3_, {"Pulling image " + exit3_, "about to fail", "Error: container exited with code 3"}},
      {"unknown-tag",
       engine().registry + "/kest-mock-e2e/web:no-such-tag",
       {"Error: cannot pull image " + engine().registry + "/kest-mock-e2e/web:no-such-tag: "}},
      {"not-local",
       "kest-mock-e2e-nowhere:1",
       {"Error: image kest-mock-e2e-nowhere:1 is not in the engine, and only images under " +
        engine().registry + " are pulled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = create(api, c.name, c.image);
    ASSERT_EQ(waitForState(api, id, "failed"), "failed") << logs(api, id);
    std::string log = logs(api, id);
    size_t at = 0;
    for (const auto& text : c.logged) {
      at = log.find(text, at);
      EXPECT_NE(at, std::string::npos) << text << " in\n" << log;
      if (at == std::string::npos) break;
    }
  }
  // The exited container is kept (its logs are read from it) until the emulator ends.
  EXPECT_EQ(engine().containers({"kest-mock=" + instance}).size(), 1u);
  EXPECT_EQ(mock.stop(), 0) << mock.errors();
  EXPECT_TRUE(engine().containers({"kest-mock=" + instance}).empty());
  EXPECT_FALSE(engine().hasImage(exit3_));
}

}  // namespace
}  // namespace kest
