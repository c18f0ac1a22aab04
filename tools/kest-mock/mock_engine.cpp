/*
 * Runs apps as containers by driving the docker command line, and feeds what happens to them back
 * into the emulator's apps. Deploys, stops and removals are queued as numbered jobs; one worker
 * thread runs them in order, and a second thread listens for containers that end by themselves.
 * Both write their findings into per-app records under one mutex, and a later call to advance
 * carries those findings into the app itself. Logs and load are read on demand in a callback
 * attached to the reply. Shutdown has to stop both threads before it removes the labelled
 * containers and the pulled images.
 */
#include "mock_engine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "mock_envelope.h"
#include "mock_process.h"
#include "util/fd.h"
#include "util/parse_int.h"

namespace kest::mock {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace engine {
namespace {

// A key goes into a single KEY=value argument, so an '=' inside it would move the split point, and
// a NUL would end the argument early.
bool isEnvName(const std::string& name) {
  return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string_view trimmedView(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The text is copied because strtod needs a terminating NUL, which a view does not promise.
std::optional<double> parseNumber(std::string_view text) {
  std::string copy(text);
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(copy.c_str(), &end);
  // The whole text has to be used up, so "12x" is refused; isfinite also refuses "inf", "nan" and
  // values too large for a double.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// Requires the slash right after the registry and at least one character behind it. With registry
// "localhost:5000", "localhost:5000/app" matches, while "localhost:50001/app" and the bare
// "localhost:5000/" do not.
bool namesRegistry(const std::string& image, const std::string& registry) {
  return !registry.empty() && image.size() > registry.size() + 1 && image.starts_with(registry) &&
         image[registry.size()] == '/';
}

// The image is passed to docker as a plain argument. Requiring a letter or digit in front keeps a
// name such as "--privileged" from being read as an option, and the character set leaves out
// blanks and control characters.
bool isImageReference(const std::string& reference) {
  if (reference.empty() || reference.size() > 512 || !std::isalnum(static_cast<unsigned char>(reference[0])))
    return false;
  return std::all_of(reference.begin(), reference.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-' || c == ':' || c == '/' || c == '@';
  });
}

// Builds the arguments that follow the docker program name. The two labels are how removeJob,
// shutdown and the event stream find these containers again, so their keys must match the filters
// used there. Names that cannot be passed are skipped and reported through leftOut, which may be
// null.
std::vector<std::string> runArguments(const ContainerSpec& spec, const std::string& name, int hostPort,
                                      const std::string& instance, const std::string& appId,
                                      std::vector<std::string>* leftOut) {
  std::vector<std::string> args = {"run",     "--detach",
                                   "--name",  name,
                                   "--label", "kest-mock=" + instance,
                                   "--label", "kest-mock.app=" + appId};
  for (const auto& [key, value] : spec.env) {
    if (key == "PORT") continue;  // set below
    if (!isEnvName(key)) {
      if (leftOut) leftOut->push_back(key);
      continue;
    }
    // Key and value stay in one argument, and no shell takes part, so blanks and quotes in a value
    // need no escaping.
    args.insert(args.end(), {"--env", key + "=" + value});
  }
  // The app listens where its port says: PORT is the platform's, whatever the app's own set
  // holds (a program reading its environment would take the first of two).
  args.insert(args.end(),
              {"--env", fmt::format("PORT={}", spec.port), "--publish",
               fmt::format("127.0.0.1:{}:{}", hostPort, spec.port), "--pull", "never", spec.image});
  return args;
}

// Returns nullopt for anything but a UTC stamp of this shape. The shortest one has 20 characters:
// 19 for date and time plus the Z.
std::optional<TimePoint> parseTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS, then an optional fraction, then Z.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text.back() != 'Z')
    return std::nullopt;
  auto field = [&](size_t at, size_t length) { return parseInt<int>(text.substr(at, length)); };
  auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
  auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // What lies between the 19 fixed characters and the final Z: empty for a 20-character stamp,
  // ".12" for "2024-01-02T03:04:05.12Z".
  std::string_view fraction = text.substr(19, text.size() - 20);
  long long nanos = 0;
  if (!fraction.empty()) {
    // At most ten characters, the dot and nine digits, since nanoseconds are the finest unit kept.
    if (fraction[0] != '.' || fraction.size() < 2 || fraction.size() > 10) return std::nullopt;
    auto digits = fraction.substr(1);
    auto value = parseInt<long long>(digits);
    // A sign may get through the integer parser, so a fraction such as ".-5" is refused here.
    if (!value || *value < 0) return std::nullopt;
    nanos = *value;
    // Scales by the number of digits written: ".12" gives 12, multiplied by ten seven times, which
    // is 120000000 ns. Leading zeros count as digits, so ".012" becomes 12000000 ns.
    for (size_t i = digits.size(); i < 9; ++i) nanos *= 10;
  }
  std::tm tm{};
  // The tm structure counts years from 1900 and months from 0.
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // timegm reads the fields as UTC; mktime would shift them by the machine's time zone.
  std::time_t seconds = ::timegm(&tm);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  // The clock's own tick may be coarser than a nanosecond, hence the explicit cast.
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(seconds) +
                                                                   std::chrono::nanoseconds(nanos)));
}

// Splits timestamped output into lines. A line without a readable stamp keeps its full text and
// takes the time of the line before it, so it stays next to that line when logs sorts by time.
// Unstamped lines at the very start get the clock's epoch and sort first.
std::vector<LogLine> parseLogLines(std::string_view text) {
  std::vector<LogLine> lines;
  TimePoint last{};
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still taken; the remainder then becomes empty and ends the
    // loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t blank = line.find(' ');
    auto at = parseTime(line.substr(0, blank));
    if (at) {
      last = *at;
      // A stamp with nothing after it is an empty log line, and it is kept as one.
      line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
    lines.push_back({last, std::string(line)});
  }
  return lines;
}

// Reads "cpu%|used / limit" as printed by the stats format in metrics. "12.34%|1.5GiB / 7.6GiB"
// gives 12.34 percent and 1.5 * 1024 = 1536 MB. A missing bar, percent sign, number or known unit
// makes the whole line unreadable.
std::optional<ContainerLoad> parseStats(std::string_view line) {
  line = trimmedView(line);
  size_t bar = line.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view cpu = trimmedView(line.substr(0, bar));
  if (!cpu.ends_with('%')) return std::nullopt;
  auto cpuValue = parseNumber(cpu.substr(0, cpu.size() - 1));
  std::string_view used = trimmedView(line.substr(bar + 1));
  // Only the part before the slash counts; what follows is the container's limit.
  used = trimmedView(used.substr(0, used.find('/')));
  // Finds where the digits end and the unit begins: in "1.5GiB" unitAt stops at 3.
  size_t unitAt = 0;
  while (unitAt < used.size() &&
         (std::isdigit(static_cast<unsigned char>(used[unitAt])) || used[unitAt] == '.'))
    ++unitAt;
  auto amount = parseNumber(used.substr(0, unitAt));
  // Factors to units of 1024 * 1024 bytes. Both the binary and the decimal spellings are listed,
  // and the lookup is case-sensitive.
  static const std::map<std::string_view, double> kMegabytesPer = {{"B", 1.0 / (1024 * 1024)},
                                                                   {"KiB", 1.0 / 1024},
                                                                   {"MiB", 1},
                                                                   {"GiB", 1024},
                                                                   {"TiB", 1024 * 1024},
                                                                   {"kB", 1e3 / (1 << 20)},
                                                                   {"MB", 1e6 / (1 << 20)},
                                                                   {"GB", 1e9 / (1 << 20)}};
  auto unit = kMegabytesPer.find(trimmedView(used.substr(unitAt)));
  if (!cpuValue || !amount || unit == kMegabytesPer.end()) return std::nullopt;
  return ContainerLoad{*cpuValue, *amount * unit->second};
}

// Parses "id exitCode nanoseconds", the format watchDeaths asks for: "abc 137 1700000000000000000"
// is container abc, exit code 137, and its time since the Unix epoch.
std::optional<ContainerDeath> parseDeath(std::string_view line) {
  line = trimmedView(line);
  size_t first = line.find(' ');
  // The second search runs only if the first found a blank; otherwise npos is passed on and the
  // next line refuses the input.
  size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto code = parseInt<int>(line.substr(first + 1, second - first - 1));
  auto nanos = parseInt<long long>(line.substr(second + 1));
  std::string id(line.substr(0, first));
  if (!code || !nanos || id.empty()) return std::nullopt;
  return ContainerDeath{
      id, *code,
      TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::nanoseconds(*nanos)))};
}

}  // namespace engine

namespace {

// Limits of the docker commands. A request waits on none longer than kQuick (logs, load, a
// destroy); pulls and starts run on the runtime's own thread.
constexpr milliseconds kQuick = 5s;
constexpr milliseconds kLogin = 10s;
constexpr milliseconds kPull = 60s;
// Also bounds docker stop and restart, which may wait out the whole grace period below, so it has
// to stay well above kStopGraceSeconds.
constexpr milliseconds kStart = 20s;
constexpr milliseconds kCleanup = 20s;
// A stopped app's container gets SIGTERM and this long before SIGKILL.
constexpr int kStopGraceSeconds = 3;
constexpr auto kEventsRestartPause = 1s;

double oneDecimal(double value) { return std::round(value * 10) / 10; }

// A loopback port nothing listens on now; 0 when none could be had.
int freeLoopbackPort() {
  // The address is bound with port 0, which makes the kernel choose one, and getsockname reads the
  // choice back. The socket closes when the function returns, leaving the port free for docker to
  // publish on.
  Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

// The docker commands' whole environment: the engine, a configuration directory of the
// emulator's own, nothing else of the emulator's.
std::vector<std::string> dockerEnvironment(const EngineSettings& settings) {
  // getenv returns null when PATH is unset, and a null pointer must not be added to a string,
  // hence the fallback.
  const char* path = std::getenv("PATH");
  return {std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin"), "HOME=" + settings.configDir,
          "DOCKER_HOST=" + settings.engine, "DOCKER_CONFIG=" + settings.configDir, "DOCKER_CLI_HINTS=false"};
}

std::string firstLine(const std::string& text) {
  // Without a newline, find returns npos and substr yields the whole text.
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// Trailing blanks and newlines go first, or output ending in a newline would give an empty last
// line: "warning\nabc\n" yields "abc".
std::string lastLine(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  size_t end = text.rfind('\n');
  return end == std::string::npos ? text : text.substr(end + 1);
}

std::string shortId(const std::string& id) { return id.substr(0, 12); }

// What the metrics endpoint reports of an app, apart from its load.
struct MetricsFrame {
  std::string state;
  int replicas = 1;
  double cpuLimit = 500;     // millicores of the plan
  double memoryLimit = 512;  // MB of the plan
};

MetricsFrame metricsFrame(const App& app, const State& state) {
  MetricsFrame frame{app.state, app.replicas};
  if (const Plan* plan = state.findPlan(app.planId)) {
    frame.cpuLimit = plan->cpu;
    frame.memoryLimit = plan->memory;
  }
  return frame;
}

// Percentages are relative to the plan's limit times the number of pods listed, not the replica
// count. With one pod and a limit of 500, 123 millicores give 24.6 percent. An empty pod list
// counts as one, which keeps the divisor from being zero.
Json metricsJson(const MetricsFrame& frame, const Json& pods, long long cpu, long long memory) {
  const double podCount = std::max<double>(1, static_cast<double>(pods.size()));
  const double cpuLimit = frame.cpuLimit, memoryLimit = frame.memoryLimit;
  return {{"state", frame.state},
          {"replicas", frame.replicas},
          {"cpu_millicores", cpu},
          {"cpu_percent", oneDecimal(100.0 * static_cast<double>(cpu) / (cpuLimit * podCount))},
          {"memory_mb", memory},
          {"memory_percent", oneDecimal(100.0 * static_cast<double>(memory) / (memoryLimit * podCount))},
          {"pods", pods}};
}

// The overridden methods never run a docker job themselves: they change records_ under mutex_ and
// queue work, or attach a callback. The worker runs docker commands without the lock, so requests
// are not held up by a slow pull. An App is written only in deploy and advance, never from the two
// threads.
class EngineRuntime : public AppRuntime {
 public:
  EngineRuntime(EngineSettings settings, EngineLog log)
      : settings_(std::move(settings)), log_(std::move(log)), environment_(dockerEnvironment(settings_)) {
    // The threads start in the constructor body, when the members they use have been built.
    worker_ = std::thread([this] { work(); });
    watcher_ = std::thread([this] { watchDeaths(); });
  }
  ~EngineRuntime() override { shutdown(); }

  // Only queues the work; the app stays "deploying" until advance sees the outcome. The port is
  // chosen once and kept in the record, so later deploys publish on the same address. If none was
  // found it stays 0, the next deploy tries again, and replaceContainer reports the failure.
  void deploy(App& app, const State& state, TimePoint now, const std::string& reason,
              Rollout rollout) override {
    markDeploying(app, state, now, reason);
    std::lock_guard<std::mutex> lock(mutex_);
    Record& record = records_[app.id];
    if (record.hostPort == 0) record.hostPort = unusedPort();
    app.hostPort = record.hostPort;
    engine::ContainerSpec spec{app.image + ":" + app.imageTag, app.port, app.envVars.value_or(Env{})};
    queue(record, {Job::Deploy, rollout, app.id, std::move(spec), 0});
  }

  // An app that was never deployed has no record, so there is nothing to queue.
  void stop(const App& app) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(app.id);
    if (it != records_.end()) queue(it->second, {Job::Stop, Rollout::Replace, app.id, {}, 0});
  }

  void destroy(const App& app, MockReply& reply) override {
    std::uint64_t number = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = records_.find(app.id);
      if (it == records_.end()) return;
      // Set before the removal is queued: jobs still waiting for this app find the flag in
      // snapshot and do nothing, and the removal comes after them.
      it->second.removed = true;
      number = queue(it->second, {Job::Remove, Rollout::Replace, app.id, {}, 0});
    }
    // The reply goes out once the containers are gone, or after kQuick at most (a pull ahead of
    // the removal may take longer; the removal follows it).
    reply.finish = [this, number](MockReply&) {
      std::unique_lock<std::mutex> lock(mutex_);
      // One worker takes the jobs in order, so jobsDone_ reaching this number means that this job
      // and all earlier ones have ended. Shutdown also ends the wait, since the worker may then
      // leave without running the job.
      jobDone_.wait_for(lock, kQuick, [&] { return jobsDone_ >= number || stopping_; });
    };
  }

  // Carries the record into the app. Log lines, port and container are copied on each call, but
  // the state changes only when no job is pending, so an outcome that a queued job is about to
  // replace does not show. A "stopped" app keeps its state whatever the record says.
  void advance(App& app, const State&, TimePoint now) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(app.id);
    if (it == records_.end()) return;
    Record& record = it->second;
    for (auto& line : record.notes) appendLog(app, line.at, line.text);
    record.notes.clear();
    app.hostPort = record.hostPort;
    app.container = record.container;
    app.containerName = record.name;
    if (record.pendingJobs > 0 || app.state == "stopped") return;
    const bool up = app.state == "deploying" || app.state == "running";
    if (record.status == Status::Running && app.state == "deploying") {
      app.state = "running";
      app.rolling = false;
      app.updatedAt = now;
    } else if ((record.status == Status::Exited || record.status == Status::Failed) && up) {
      app.state = "failed";
      app.rolling = false;
      app.updatedAt = now;
      // An app that ended or could not be started stops being billed from this moment.
      closeBilling(app, now);
    }
  }

  // Merges the app's own log lines with the container's. Each source is asked for up to the full
  // number because either may hold all of the newest ones: with lines = 100, 40 own and 100
  // container lines make 140, of which the newest 100 are returned.
  void logs(const App& app, size_t lines, MockReply& reply) override {
    std::vector<LogLine> own(app.logs.end() - static_cast<std::ptrdiff_t>(std::min(lines, app.logs.size())),
                             app.logs.end());
    reply.finish = [this, own = std::move(own), container = app.container, lines](MockReply& reply) {
      std::vector<LogLine> all = own;
      if (!container.empty()) {
        auto read = docker({"logs", "--timestamps", "--tail", std::to_string(lines), container}, kQuick);
        if (read.ok()) {
          // docker logs passes the container's standard error through on its own standard error,
          // so after a success both streams are app output.
          for (const std::string* stream : {&read.out, &read.err}) {
            auto parsed = engine::parseLogLines(*stream);
            all.insert(all.end(), parsed.begin(), parsed.end());
          }
        } else {
          all.push_back({std::chrono::system_clock::now(),
                         "Error: cannot read the container's logs: " + read.reason()});
        }
      }
      // The sort is stable, so lines with equal times keep their order within a stream, and the
      // app's own lines come before the container's.
      std::stable_sort(all.begin(), all.end(),
                       [](const LogLine& a, const LogLine& b) { return a.at < b.at; });
      size_t count = std::min(all.size(), lines);
      std::string text;
      for (auto it = all.end() - static_cast<std::ptrdiff_t>(count); it != all.end(); ++it) {
        if (!text.empty()) text += '\n';
        text += logText(*it);
      }
      reply = success({{"logs", text}, {"lines", count}});
    };
  }

  // One container, whatever the replica count says (scale is recorded and reported, not run).
  void metrics(const App& app, const State& state, TimePoint, MockReply& reply) override {
    MetricsFrame frame = metricsFrame(app, state);
    if (!hasPods(app) || app.container.empty()) {
      reply = success(metricsJson(frame, Json::array(), 0, 0));
      return;
    }
    // The frame, id and pod name are captured by value, so the callback does not depend on app or
    // state.
    reply.finish = [this, frame, id = app.container, pod = app.containerName](MockReply& reply) {
      auto read = docker({"stats", "--no-stream", "--format", "{{.CPUPerc}}|{{.MemUsage}}", id}, kQuick);
      auto load = read.ok() ? engine::parseStats(firstLine(read.out)) : std::nullopt;
      // A failed measurement is noted in the emulator's log and answered as zero load without
      // pods, so the request still succeeds.
      if (!load) {
        note("cannot measure container " + shortId(id) + ": " +
             (read.ok() ? "unreadable output: " + firstLine(read.out) : read.reason()));
        reply = success(metricsJson(frame, Json::array(), 0, 0));
        return;
      }
      auto cpu = std::lround(load->cpuPercent * 10);  // 100 % of one core is 1000 millicores
      auto memory = std::lround(load->memoryMb);
      Json pods =
          Json::array({{{"name", pod}, {"cpu_millicores", cpu}, {"memory_mb", memory}, {"type", "app"}}});
      reply = success(metricsJson(frame, pods, cpu, memory));
    };
  }

  std::string terminalPod(const App& app) override {
    return app.containerName.empty() ? podNames(app).front() : app.containerName;
  }

  // Describes how to enter the container: shell is an interactive session, while command ends in
  // "sh -c" and leaves the script as the next argument. TERM needs --env because a process started
  // by docker exec does not inherit the client's environment.
  SessionLaunch terminalLaunch(const App& app, const std::string& term) override {
    SessionLaunch launch;
    launch.environment = environment_;
    launch.cwd = app.workDir.empty() ? "/tmp" : app.workDir;
    if (app.container.empty()) return launch;  // nothing to enter: the session cannot start
    launch.shell = {settings_.docker, "exec",         "--interactive", "--tty",
                    "--env",          "TERM=" + term, app.container,   "sh"};
    launch.command = {settings_.docker, "exec", app.container, "sh", "-c"};
    return launch;
  }

  // Safe to call repeatedly: a second call, such as the destructor's after an explicit shutdown,
  // returns at once.
  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (shutDown_) return;
      shutDown_ = true;
      // Set with the mutex held, so that a thread which has just checked its condition and is
      // about to sleep cannot miss the notifications below.
      stopping_ = true;
    }
    wake_.notify_all();
    jobDone_.notify_all();
    pause_.notify_all();
    // Both threads must have ended before the clean-up; otherwise the worker could still create a
    // container after the list was taken.
    if (worker_.joinable()) worker_.join();
    if (watcher_.joinable()) watcher_.join();
    // Everything labelled as this emulator's, also what a command cut short at the stop made.
    auto listed =
        docker({"ps", "--all", "--quiet", "--no-trunc", "--filter", "label=kest-mock=" + settings_.instance},
               kQuick, {}, false);
    std::vector<std::string> ids = words(listed.out);
    if (!ids.empty()) {
      std::vector<std::string> args = {"rm", "--force", "--volumes"};
      args.insert(args.end(), ids.begin(), ids.end());
      auto removed = docker(args, kCleanup, {}, false);
      if (!removed.ok()) note("cannot remove the containers: " + removed.reason());
    }
    std::vector<std::string> images;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [image, ours] : ownImages_) {
        if (ours) images.push_back(image);
      }
    }
    // Images follow the containers, because docker refuses to remove an image a container still
    // uses. Only images this runtime brought into the engine are listed.
    if (!images.empty()) {
      std::vector<std::string> args = {"rmi"};
      args.insert(args.end(), images.begin(), images.end());
      auto removed = docker(args, kCleanup, {}, false);
      if (!removed.ok()) note("cannot remove the images: " + removed.reason());
    }
    note(fmt::format("removed {} container(s) and {} image(s) from the engine", ids.size(), images.size()));
  }

 private:
  using Env = std::map<std::string, std::string>;
  // Pending is a new record, Busy one a job is working on. died reacts only to Running, and
  // advance turns Exited and Failed alike into a failed app.
  enum class Status { Pending, Busy, Running, Exited, Failed, Stopped };

  // What the runtime knows of one app; guarded by mutex_.
  struct Record {
    int hostPort = 0;
    int made = 0;           // containers made for the app so far (their names count up)
    std::string container;  // the current container's id, if any
    std::string name;
    engine::ContainerSpec spec;  // what the current container was made from
    Status status = Status::Pending;
    int pendingJobs = 0;
    bool removed = false;
    std::vector<LogLine> notes;    // log lines not yet handed to the app
    std::set<std::string> images;  // images the app's deploys pulled from the registry
  };

  // rollout and spec matter only for Deploy; the other kinds carry fillers. queue assigns the
  // number.
  struct Job {
    enum Kind { Deploy, Stop, Remove } kind;
    Rollout rollout;
    std::string appId;
    engine::ContainerSpec spec;
    std::uint64_t number;
  };

  // A free loopback port no other app of ours was given (the kernel may hand one out again once
  // its probe is closed). With mutex_ held.
  int unusedPort() const {
    // Gives up after 20 tries and returns 0, which callers treat as "no port".
    for (int attempt = 0; attempt < 20; ++attempt) {
      int port = freeLoopbackPort();
      bool taken = std::any_of(records_.begin(), records_.end(),
                               [&](const auto& entry) { return entry.second.hostPort == port; });
      if (port > 0 && !taken) return port;
    }
    return 0;
  }

  // With mutex_ held.
  std::uint64_t queue(Record& record, Job job) {
    job.number = ++jobsQueued_;
    ++record.pendingJobs;
    jobs_.push_back(std::move(job));
    wake_.notify_one();
    return jobsQueued_;
  }

  // Runs one docker command and waits for it, up to the limit. Call it without mutex_ held, or
  // requests would block for as long as the command takes.
  ProgramResult docker(std::vector<std::string> args, milliseconds limit, std::string stdinText = {},
                       bool cancellable = true) {
    ProgramRun run;
    run.argv = {settings_.docker};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.environment = environment_;
    run.stdinText = std::move(stdinText);
    run.timeLimit = limit;
    if (cancellable) run.cancel = &stopping_;
    return runProgram(run);
  }

  // An empty log_ turns this off. It is called from both threads and from reply callbacks, and
  // died calls it with mutex_ held, so the log function must not call back into the runtime.
  void note(const std::string& line) {
    if (log_) log_("engine: " + line);
  }

  static std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find_first_of(" \t\r\n", start);
      if (end == std::string::npos) end = text.size();
      // Skips the empty pieces between neighbouring separators, so a trailing newline does not
      // yield an empty id.
      if (end > start) out.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }

  // A line for the app's log (and, for failures, the emulator's own).
  void tell(const std::string& appId, const std::string& text,
            TimePoint at = std::chrono::system_clock::now()) {
    // Takes the mutex itself, so the caller must not hold it. The line waits in the record until
    // advance moves it into the app's log.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(appId);
    if (it != records_.end()) it->second.notes.push_back({at, text});
  }

  // Ends a job with an error. The Failed status is what later makes advance mark the app as
  // failed. Like tell, it must be called without the mutex.
  void fail(const std::string& appId, const std::string& text) {
    note(appId + ": " + text);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(appId);
    if (it == records_.end()) return;
    it->second.status = Status::Failed;
    it->second.notes.push_back({std::chrono::system_clock::now(), text});
  }

  // A copy of the record (the job works without the lock); none when the app is gone.
  std::optional<Record> snapshot(const std::string& appId, Status mark) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(appId);
    if (it == records_.end() || it->second.removed) return std::nullopt;
    it->second.status = mark;
    return it->second;
  }

  void work() {
    while (true) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // Jobs still queued are dropped at shutdown; the clean-up there goes by label and does not
        // need them.
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      run(job);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        jobsDone_ = job.number;
        auto it = records_.find(job.appId);
        if (job.kind == Job::Remove) {
          // The record goes only after the job has run. Until then unusedPort still sees its port
          // as taken, while the old container may hold it.
          if (it != records_.end()) records_.erase(it);
        } else if (it != records_.end()) {
          --it->second.pendingJobs;
        }
      }
      jobDone_.notify_all();
    }
  }

  void run(const Job& job) {
    switch (job.kind) {
      case Job::Deploy:
        return deployJob(job);
      case Job::Stop:
        return stopJob(job.appId);
      case Job::Remove:
        return removeJob(job.appId);
    }
  }

  void deployJob(const Job& job) {
    auto record = snapshot(job.appId, Status::Busy);
    if (!record) return;
    // What ran the app is started again when it was made from the same image and settings;
    // anything else takes a new container.
    const bool same = !record->container.empty() && record->spec == job.spec;
    if (same && job.rollout == Rollout::Start) return restartContainer(job.appId, record->container, "start");
    if (same && job.rollout == Rollout::Restart)
      return restartContainer(job.appId, record->container, "restart");
    replaceContainer(job.appId, job.spec, *record);
  }

  bool pull(const std::string& appId, const std::string& image) {
    tell(appId, "Pulling image " + image);
    if (!loggedIn_) {
      // The password goes through standard input, which keeps it out of the process list. One
      // login serves all later pulls.
      auto login = docker({"login", settings_.registry, "--username", "kest", "--password-stdin"}, kLogin,
                          settings_.password + "\n");
      if (!login.ok()) {
        fail(appId, fmt::format("Error: cannot log in to {}: {}", settings_.registry, login.reason()));
        return false;
      }
      loggedIn_ = true;
    }
    bool known;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // For an image pulled before, the first decision stands. Asking the engine again would find
      // the emulator's own copy and take it for someone else's.
      known = ownImages_.count(image) > 0;
    }
    // An image the engine had before (the tool's own build of it) is not the emulator's to remove.
    const bool hadIt = !known && docker({"image", "inspect", "--format", "{{.Id}}", image}, kQuick).ok();
    auto pulled = docker({"pull", "--quiet", image}, kPull);
    if (!pulled.ok()) {
      fail(appId, fmt::format("Error: cannot pull image {}: {}", image, pulled.reason()));
      return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!known) ownImages_[image] = !hadIt;
    if (auto it = records_.find(appId); it != records_.end()) it->second.images.insert(image);
    return true;
  }

  // Works in an order that matters: check and fetch the image, remove the old container, run the
  // new one, then observe it. An image that is invalid or unavailable therefore ends the job while
  // the old container still exists.
  void replaceContainer(const std::string& appId, const engine::ContainerSpec& spec, const Record& record) {
    if (!engine::isImageReference(spec.image)) {
      fail(appId, "Error: " + spec.image + " is not an image name");
      return;
    }
    if (engine::namesRegistry(spec.image, settings_.registry)) {
      if (!pull(appId, spec.image)) return;
    } else if (!docker({"image", "inspect", "--format", "{{.Id}}", spec.image}, kQuick).ok()) {
      fail(appId, fmt::format("Error: image {} is not in the engine, and only images under {} are pulled",
                              spec.image, settings_.registry));
      return;
    } else {
      tell(appId, "Using local image " + spec.image);
    }
    if (record.hostPort == 0) {
      fail(appId, "Error: no free port on 127.0.0.1 to publish the app on");
      return;
    }
    // The old container goes first: the new one takes over its port, so the address stays.
    if (!record.container.empty()) {
      auto removed = docker({"rm", "--force", record.container}, kStart);
      if (!removed.ok()) {
        fail(appId, "Error: cannot remove the old container: " + removed.reason());
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      // Cleared at once, so that if the new container fails to start, the record does not keep the
      // id of one that is gone.
      if (auto it = records_.find(appId); it != records_.end()) it->second.container.clear();
    }
    // Container names must be unique in the engine. made rises even after a failed run, so the
    // next attempt gets a fresh name: the first is "-1", the next "-2".
    const std::string name = fmt::format("kest-mock-{}-{}-{}", settings_.instance, appId, record.made + 1);
    std::vector<std::string> leftOut;
    auto args = engine::runArguments(spec, name, record.hostPort, settings_.instance, appId, &leftOut);
    for (const auto& key : leftOut)
      tell(appId, "Environment variable \"" + key + "\" left out: not a valid name");
    // Taken before the run, so that the "started" line sorts ahead of what the app prints while
    // starting.
    const TimePoint started = std::chrono::system_clock::now();
    auto ran = docker(args, kStart);
    // The id is the last line of its output; a pull it made would have come before.
    std::string id = ran.ok() ? lastLine(ran.out) : std::string();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = records_.find(appId); it != records_.end()) {
        it->second.made = record.made + 1;
        if (!id.empty()) {
          it->second.container = id;
          it->second.name = name;
          it->second.spec = spec;
        }
      }
    }
    if (id.empty()) {
      // No id is known here, so the name is used. The result is ignored, as there may be nothing
      // to remove.
      docker({"rm", "--force", name}, kQuick);  // created but not started, perhaps
      fail(appId, fmt::format("Error: cannot run image {}: {}", spec.image, ran.reason()));
      return;
    }
    tell(appId,
         fmt::format("Container {} started, published on http://127.0.0.1:{}", shortId(id), record.hostPort),
         started);
    // Needs the id already stored in the record, since observe ignores any container that is not
    // the current one.
    observe(appId, id);
  }

  // Keeps the container with its id, name and port. verb is a docker command, "start" or
  // "restart", and only the latter takes the grace period.
  void restartContainer(const std::string& appId, const std::string& id, const std::string& verb) {
    const TimePoint started = std::chrono::system_clock::now();
    std::vector<std::string> args = {verb};
    if (verb == "restart") args.insert(args.end(), {"--time", std::to_string(kStopGraceSeconds)});
    args.push_back(id);
    auto done = docker(args, kStart);
    if (!done.ok()) {
      fail(appId, fmt::format("Error: cannot {} container {}: {}", verb, shortId(id), done.reason()));
      return;
    }
    tell(appId, fmt::format("Container {} {}", shortId(id), verb == "start" ? "started" : "restarted"),
         started);
    observe(appId, id);
  }

  // Reads the state of a container just started: running, or already ended (its end is then
  // not heard from the event stream, which only counts for running containers).
  void observe(const std::string& appId, const std::string& id) {
    auto seen = docker(
        {"inspect", "--format", "{{.State.Status}} {{.State.ExitCode}} {{.State.FinishedAt}}", id}, kQuick);
    auto fields = words(seen.out);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(appId);
    if (it == records_.end() || it->second.container != id) return;
    Record& record = it->second;
    // Also guards the indexing below, as short output would have no fields[2]. Good output looks
    // like "exited 1 2024-01-02T03:04:05Z".
    if (!seen.ok() || fields.size() < 3) {
      record.status = Status::Failed;
      record.notes.push_back(
          {std::chrono::system_clock::now(), "Error: cannot inspect the container: " + seen.reason()});
    } else if (fields[0] == "running") {
      record.status = Status::Running;
    } else if (fields[0] == "exited" || fields[0] == "dead") {
      record.status = Status::Exited;
      // Uses the time the container ended, so the line sorts after its last output; an unreadable
      // stamp falls back to now.
      record.notes.push_back({engine::parseTime(fields[2]).value_or(std::chrono::system_clock::now()),
                              "Error: container exited with code " + fields[1]});
    } else {
      record.status = Status::Failed;
      record.notes.push_back({std::chrono::system_clock::now(), "Error: the container is " + fields[0]});
    }
  }

  void stopJob(const std::string& appId) {
    auto record = snapshot(appId, Status::Busy);
    if (!record) return;
    // A deploy that failed before making a container leaves nothing to stop.
    if (!record->container.empty()) {
      auto stopped = docker({"stop", "--time", std::to_string(kStopGraceSeconds), record->container}, kStart);
      if (!stopped.ok()) tell(appId, "Error: cannot stop the container: " + stopped.reason());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = records_.find(appId); it != records_.end()) it->second.status = Status::Stopped;
  }

  void removeJob(const std::string& appId) {
    std::set<std::string> images;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = records_.find(appId);
      if (it == records_.end()) return;
      it->second.status = Status::Busy;  // its container's end is no news
      // Images no other app still runs from go with the app.
      for (const auto& image : it->second.images) {
        // An image stays while another app that is not being removed has pulled it too. If two
        // apps share one, removing the first keeps it and removing the second takes it away.
        bool shared = std::any_of(records_.begin(), records_.end(), [&](const auto& other) {
          return other.first != appId && !other.second.removed && other.second.images.count(image);
        });
        auto own = ownImages_.find(image);
        if (!shared && own != ownImages_.end() && own->second) images.insert(image);
      }
    }
    // Searches by label rather than by the recorded id, which also finds containers of failed or
    // interrupted runs that never reached the record.
    auto listed =
        docker({"ps", "--all", "--quiet", "--no-trunc", "--filter", "label=kest-mock=" + settings_.instance,
                "--filter", "label=kest-mock.app=" + appId},
               kQuick);
    std::vector<std::string> ids = words(listed.out);
    if (!ids.empty()) {
      std::vector<std::string> args = {"rm", "--force", "--volumes"};
      args.insert(args.end(), ids.begin(), ids.end());
      auto removed = docker(args, kStart);
      if (!removed.ok()) note(appId + ": cannot remove its containers: " + removed.reason());
    }
    for (const auto& image : images) {
      // One command per image, so a failure affects only that image. Its entry then stays in
      // ownImages_, and shutdown tries it again.
      auto removed = docker({"rmi", image}, kQuick);
      std::lock_guard<std::mutex> lock(mutex_);
      if (removed.ok()) ownImages_.erase(image);
    }
  }

  // Hears the ends of this emulator's containers from the engine's event stream, for as long as
  // the runtime lives (started again when the stream ends).
  void watchDeaths() {
    while (!stopping_) {
      StreamingProgram events =
          startStreaming({settings_.docker, "events", "--filter", "type=container", "--filter", "event=die",
                          "--filter", "label=kest-mock=" + settings_.instance, "--format",
                          "{{.ID}} {{index .Actor.Attributes \"exitCode\"}} {{.TimeNano}}"},
                         environment_);
      std::string pending;
      // A negative output descriptor skips the loop and goes straight to the pause.
      while (!stopping_ && events.output >= 0) {
        pollfd p{events.output, POLLIN, 0};
        // Wakes every 100 ms even without events, so that stopping is noticed soon and the join in
        // shutdown does not hang on a silent stream.
        int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(events.output, buffer, sizeof buffer);
        // Zero is the end of the stream and a negative value an error; either way the stream is
        // closed and started anew after the pause.
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        // A read can end in the middle of a line; the rest stays in pending until its newline
        // arrives. The line is erased only after it has been handled, because the view points into
        // pending.
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
          if (auto death = engine::parseDeath(std::string_view(pending).substr(0, end))) died(*death);
        }
        // Keeps the buffer bounded if the stream sends over 64 KiB without a newline.
        if (pending.size() > 65536) pending.clear();
      }
      endStreaming(events);
      std::unique_lock<std::mutex> lock(mutex_);
      // The pause keeps a stream that fails at once from being restarted in a tight loop; shutdown
      // cuts it short.
      pause_.wait_for(lock, kEventsRestartPause, [&] { return stopping_.load(); });
    }
  }

  void died(const engine::ContainerDeath& death) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [appId, record] : records_) {
      // Only a container that was running on its own dies of itself: stops, restarts and
      // removals mark the record busy first.
      if (record.container == death.id && record.status == Status::Running && !record.removed) {
        record.status = Status::Exited;
        record.notes.push_back(
            {death.at, fmt::format("Error: container exited with code {}", death.exitCode)});
        note(appId + ": container " + shortId(death.id) +
             fmt::format(" exited with code {}", death.exitCode));
      }
    }
  }

  // Declared before environment_ because members are built in this order, and environment_ is
  // computed from settings_.
  const EngineSettings settings_;
  const EngineLog log_;
  const std::vector<std::string> environment_;

  std::mutex mutex_;
  std::condition_variable wake_;     // a job queued, or stopping
  std::condition_variable jobDone_;  // a job done, or stopping
  std::condition_variable pause_;    // stopping (the event stream's restart waits on it)
  std::deque<Job> jobs_;
  std::uint64_t jobsQueued_ = 0;
  std::uint64_t jobsDone_ = 0;
  std::map<std::string, Record> records_;
  std::map<std::string, bool> ownImages_;  // images pulled: true when the engine did not have them before
  // Atomic because the watcher and running commands read it without the mutex.
  std::atomic<bool> stopping_{false};
  bool shutDown_ = false;
  bool loggedIn_ = false;  // the worker's alone

  std::thread worker_;
  std::thread watcher_;
};

}  // namespace

// Asks for the server's version, which the client can print only if the engine answers, so success
// means it is reachable with the same environment the runtime uses.
Result<std::string> checkEngine(const EngineSettings& settings) {
  ProgramRun run;
  run.argv = {settings.docker, "version", "--format", "{{.Server.Version}}"};
  run.environment = dockerEnvironment(settings);
  run.timeLimit = kQuick;
  auto result = runProgram(run);
  if (!result.ok()) return Error{result.reason()};
  return firstLine(result.out);
}

// The worker and the watcher are already running when this returns; destroying the result joins
// them and cleans up the engine.
std::unique_ptr<AppRuntime> makeEngineRuntime(EngineSettings settings, EngineLog log) {
  return std::make_unique<EngineRuntime>(std::move(settings), std::move(log));
}

}  // namespace kest::mock
