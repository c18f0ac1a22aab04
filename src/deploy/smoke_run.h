// The smoke run before a push: the freshly built image started on this machine, asked on its
// port until it answers or the time is up, then removed. It prints nothing; the caller tells
// what happened (commands/deploy_texts.cpp).
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kest {

struct Context;

struct SmokeSpec {
  std::string image;                       // the local image to run
  int port = 8080;                         // the port the app must answer on, given to it as PORT
  std::map<std::string, std::string> env;  // the project's .env, passed as -e NAME=VALUE
  std::chrono::milliseconds limit{20000};
  // Whether something answers HTTP on 127.0.0.1:hostPort (any status); a loopback connect and
  // an HTTP/1.0 request by default.
  std::function<bool(int hostPort)> answersHttp;
};

// A TCP socket in LISTEN state inside the container, from its /proc/net/tcp and tcp6.
struct SmokeListener {
  bool loopbackOnly = false;  // bound to 127.0.0.1 or ::1
  int port = 0;
};

enum class SmokeResult {
  Answered,     // HTTP answered, or a listener on the port on every address
  Exited,       // the container stopped before it answered
  NoAnswer,     // still running, nothing answered within the limit
  NotStarted,   // docker could not start it
  Interrupted,  // Ctrl-C
};

struct SmokeEnd {
  SmokeResult result = SmokeResult::NotStarted;
  std::chrono::milliseconds after{0};    // how long until it answered
  std::optional<int> exitCode;           // when it exited
  std::vector<std::string> logs;         // its last 30 log lines, unsanitised (not on success)
  std::vector<SmokeListener> listeners;  // what listened when the run ended
};

// docker run -d -p 127.0.0.1::PORT -e PORT=PORT -e NAME=VALUE... image, polled until it answers,
// exits or the limit passes; the container is removed in every case. The run is not given --rm:
// the exit code and the logs of a container that stopped are read before it is removed.
SmokeEnd smokeRun(Context& ctx, const SmokeSpec& spec);

// The LISTEN sockets in /proc/net/tcp or tcp6 text (several files' text may follow each other).
std::vector<SmokeListener> parseListeners(const std::string& procNetTcp);

// True when a loopback connect to `hostPort` gets an "HTTP/" reply to an HTTP/1.0 request
// within about a second.
bool loopbackAnswersHttp(int hostPort);

}  // namespace kest
