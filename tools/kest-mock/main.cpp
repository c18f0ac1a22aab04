// kest-mock: a local emulator of the Kest Cloud API, for tests, demos and offline trials.
// Flags are described in --help (and in README.md next to this file).
#include <CLI/CLI.hpp>

#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/system_process_runner.h"
#include "mock_engine.h"
#include "mock_server.h"
#include "mock_service.h"
#include "mock_terminal.h"
#include "util/parse_int.h"

namespace {

using kest::mock::MockOptions;

// Each option is bound to a field of o, so o must outlive the parsing, and the values it holds on
// entry serve as the defaults.
void addOptions(CLI::App& app, MockOptions& o) {
  // Has to precede the add_option calls: options take these settings when they are created, and
  // this one makes --help show the defaults.
  app.option_defaults()->always_capture_default();
  app.add_option("--port", o.port, "Port on 127.0.0.1; 0 picks a free one")->check(CLI::Range(0, 65535));
  // A CLI11 check returns an empty string to accept the value, or the error text to refuse it.
  app.add_option("--token", o.token, "The demo account's API token")->check([](const std::string& t) {
    return t.empty() ? std::string("must not be empty") : std::string();
  });
  app.add_option("--email", o.email, "E-mail address for POST /login");
  app.add_option("--password", o.password, "Password for POST /login");
  app.add_option("--name", o.userName, "The demo user's name");
  app.add_option("--balance", o.balance, "Account balance in dong");
  app.add_option("--deploy-delay-ms", o.deployDelayMs, "Time an app stays \"deploying\" before \"running\"")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--ssl-delay-ms", o.sslDelayMs, "Time a certificate takes to become active")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--payment-delay-ms", o.paymentDelayMs, "Time until a top-up order is credited")
      ->check(CLI::NonNegativeNumber);
  // Zero is refused here and for the log interval, while the delays accept it.
  app.add_option("--billing-hour-ms", o.billingHourMs, "Real length of one billed hour")
      ->check(CLI::PositiveNumber);
  app.add_option("--log-interval-ms", o.logIntervalMs, "A running app writes one log line this often")
      ->check(CLI::PositiveNumber);
  app.add_option("--chat-chunk-ms", o.chatChunkMs, "Pause between the events of a streamed AI answer")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--ai-quota", o.aiQuota, "AI chat answers before the quota reply 402; -1: unlimited")
      ->check(CLI::Range(-1, 1000000000));
  app.add_option("--app-domain", o.appDomain, "Domain of the apps' default addresses");
}

struct TerminalOptions {
  int port = 0;
  std::string host = "127.0.0.1";
  std::string certFile;
  std::string keyFile;
};

void addTerminalOptions(CLI::App& app, TerminalOptions& o) {
  app.add_option("--terminal-port", o.port,
                 "Port of the terminal endpoint (WebSocket) on 127.0.0.1; 0 picks a free one")
      ->check(CLI::Range(0, 65535));
  app.add_option("--terminal-host", o.host,
                 "Host name written into ws_url (still served on 127.0.0.1: for a client that "
                 "reaches it through a proxy)");
  auto* cert = app.add_option("--terminal-tls-cert", o.certFile,
                              "PEM certificate: the terminal endpoint speaks wss://")
                   ->check(CLI::ExistingFile);
  auto* key = app.add_option("--terminal-tls-key", o.keyFile, "PEM private key of --terminal-tls-cert")
                  ->check(CLI::ExistingFile);
  // The two flags need each other, so giving only one is a parse error and TLS is set up with both
  // files or not at all.
  cert->needs(key);
  key->needs(cert);
}

// With both, the apps run for real on that engine.
struct EngineOptions {
  std::string engine;
  std::string registry;
};

void addEngineOptions(CLI::App& app, EngineOptions& o) {
  auto* engine =
      app.add_option("--engine", o.engine,
                     "Run the apps on this container engine (unix:///…/docker.sock) through the docker CLI "
                     "on PATH; needs --registry")
          ->check([](const std::string& url) {
            return url.starts_with("unix://") && url.size() > 7
                       ? std::string()
                       : std::string("must be unix://PATH-TO-SOCKET");
          });
  auto* registry =
      app.add_option("--registry", o.registry,
                     "The registry (HOST:PORT) the apps' images are pulled from, as user kest with the demo "
                     "token; needs --engine")
          ->check([](const std::string& hostPort) {
            auto colon = hostPort.rfind(':');
            auto port = colon == std::string::npos || colon == 0
                            ? std::nullopt
                            : kest::parseInt<int>(std::string_view(hostPort).substr(colon + 1));
            bool ok =
                port && *port >= 1 && *port <= 65535 && hostPort.find_first_of("/ \t@") == std::string::npos;
            return ok ? std::string() : std::string("must be HOST:PORT");
          });
  engine->needs(registry);
  registry->needs(engine);
}

// The apps' working directories live under one temporary directory, removed at exit.
struct WorkRoot {
  std::string path;
  WorkRoot() {
    // mkdtemp overwrites the six X's in place, so it needs this writable string. If it fails, path
    // stays empty, which main checks.
    std::string pattern = (std::filesystem::temp_directory_path() / "kest-mock-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~WorkRoot() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  MockOptions options;
  CLI::App app{"kest-mock: local emulator of the Kest Cloud API (listens on 127.0.0.1; API under /api)"};
  addOptions(app, options);
  TerminalOptions terminalOptions;
  addTerminalOptions(app, terminalOptions);
  EngineOptions engineOptions;
  addEngineOptions(app, engineOptions);
  CLI11_PARSE(app, argc, argv);

  // Signals are taken by sigwait below; every thread started from here on inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // sent by the server thread when it ends by itself
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::mutex logMutex;
  auto log = [&logMutex](const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    std::fprintf(stderr, "kest-mock: %s\n", line.c_str());
    std::fflush(stderr);
  };

  WorkRoot workRoot;
  if (workRoot.path.empty()) {
    log("cannot create a temporary directory for the apps");
    return 1;
  }
  options.workRoot = workRoot.path;
  kest::mock::TerminalServer terminal(log);
  auto terminalPort = terminal.bind(terminalOptions.port, terminalOptions.certFile, terminalOptions.keyFile);
  if (!terminalPort) {
    log(terminalPort.error().message);
    return 1;
  }
  options.terminalAddress = terminal.address(terminalOptions.host);

  std::unique_ptr<kest::mock::AppRuntime> runtime;
  std::string engineNote;
  if (!engineOptions.engine.empty()) {
    auto docker = kest::SystemProcessRunner().lookPath("docker");
    if (!docker) {
      log("docker not found on PATH (--engine runs the apps through it)");
      return 1;
    }
    kest::mock::EngineSettings settings;
    settings.docker = *docker;
    settings.engine = engineOptions.engine;
    settings.registry = engineOptions.registry;
    settings.password = options.token;
    // The temporary directory's own suffix names this emulator's containers.
    settings.instance = workRoot.path.substr(workRoot.path.rfind('-') + 1);
    settings.configDir = workRoot.path + "/docker-config";
    ::mkdir(settings.configDir.c_str(), 0700);
    auto version = kest::mock::checkEngine(settings);
    if (!version) {
      log("cannot reach the container engine at " + settings.engine + ": " + version.error().message);
      return 1;
    }
    engineNote = "apps run on the container engine at " + settings.engine + " (version " + *version +
                 ") as containers labelled kest-mock=" + settings.instance + "; images under " +
                 settings.registry + " are pulled from it";
    runtime = kest::mock::makeEngineRuntime(settings, log);
  }

  kest::mock::MockService service(
      options, [] { return std::chrono::system_clock::now(); }, std::move(runtime));
  kest::mock::MockServer server(service, options.chatChunkMs, log);
  auto port = server.bind(options.port);
  if (!port) {
    log(port.error().message);
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", *port);
  if (!engineOptions.registry.empty()) std::printf("registry %s\n", engineOptions.registry.c_str());
  std::fflush(stdout);
  log("api_endpoint is http://127.0.0.1:" + std::to_string(*port) + kest::mock::kApiPrefix +
      " (Ctrl-C stops)");

  terminal.start(service);
  log("terminal sessions at " + terminal.address(terminalOptions.host));
  if (!engineNote.empty()) log(engineNote);

  bool serverFailed = false;
  std::thread serving([&] {
    if (!server.serve()) serverFailed = true;
    kill(getpid(), SIGUSR1);
  });
  int received = 0;
  sigwait(&signals, &received);
  server.stop();
  serving.join();
  terminal.stop();
  service.shutdown();  // the engine's containers and the images pulled for them
  if (serverFailed) {
    log("server ended unexpectedly");
    return 1;
  }
  log("stopped");
  return 0;
}
