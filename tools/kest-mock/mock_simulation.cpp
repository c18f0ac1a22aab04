// The simulated runtime: deploys finish after --deploy-delay-ms, running apps write access-log
// lines and show a light, slowly moving load, and a terminal session is a shell on this machine
// in the app's working directory.
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "mock_envelope.h"
#include "mock_runtime.h"

namespace kest::mock {
namespace {

double oneDecimal(double value) { return std::round(value * 10) / 10; }

// Has no data members: what it simulates is kept in the App or computed from it and the time, so
// `stop` and `destroy` have nothing to release.
class SimulatedRuntime : public AppRuntime {
 public:
  void deploy(App& app, const State& state, TimePoint now, const std::string& reason, Rollout) override {
    beginDeploy(app, state, now, reason);
  }

  void stop(const App&) override {}
  void destroy(const App&, MockReply&) override {}

  void advance(App& app, const State& state, TimePoint now) override { advanceApp(app, state, now); }

  void logs(const App& app, size_t lines, MockReply& reply) override {
    // Capping the count keeps the start iterator inside the log: asking for 50 lines of 20 returns
    // all 20.
    auto count = std::min(app.logs.size(), lines);
    std::string text;
    for (auto it = app.logs.end() - static_cast<std::ptrdiff_t>(count); it != app.logs.end(); ++it) {
      if (!text.empty()) text += '\n';
      text += logText(*it);
    }
    reply = success({{"logs", text}, {"lines", count}});
  }

  void metrics(const App& app, const State& state, TimePoint now, MockReply& reply) override {
    const Plan* plan = state.findPlan(app.planId);
    // An unknown plan falls back to nonzero limits, which the percentages below divide by.
    int cpuLimit = plan ? plan->cpu : 500;
    int memoryLimit = plan ? plan->memory : 512;

    Json pods = Json::array();
    long long cpuTotal = 0;
    long long memoryTotal = 0;
    // Without pods the totals stay 0 and the list empty, yet the reply is still a success.
    if (hasPods(app)) {
      // Slow waves around a light load, different for each pod, so repeated looks differ a little.
      double t = std::chrono::duration<double>(now - app.createdAt).count();
      // With a limit of 500 millicores and a load of 0.2, CPU swings around 100 between 50 and
      // 150. Memory ignores the load: a limit of 512 MB gives about 164 to 246.
      auto addPod = [&](const std::string& name, const char* type, double load, double phase) {
        auto cpu = std::lround(cpuLimit * load * (1.0 + 0.5 * std::sin(t / 9.0 + phase)));
        auto memory = std::lround(memoryLimit * (0.40 + 0.08 * std::sin(t / 13.0 + phase)));
        cpuTotal += cpu;
        memoryTotal += memory;
        pods.push_back({{"name", name}, {"cpu_millicores", cpu}, {"memory_mb", memory}, {"type", type}});
      };
      auto names = podNames(app);
      for (size_t i = 0; i < names.size(); ++i) addPod(names[i], "app", 0.2, 1.7 * static_cast<double>(i));
      // A queue worker runs beside the web pods when the app names a command for it.
      if (app.envVars && app.envVars->count("WORKER_COMMAND")) {
        addPod(app.slug + "-worker-0", "worker", 0.08, 0.5);
      }
    }
    // Usage is measured against the limits of all pods together, with the worker counted as a full
    // pod: two pods using 220 of 2 x 500 millicores show 22.0 percent. The minimum of 1 avoids
    // dividing by zero when there are no pods.
    double podCount = std::max<double>(1, static_cast<double>(pods.size()));
    reply = success(
        {{"state", app.state},
         {"replicas", app.replicas},
         {"cpu_millicores", cpuTotal},
         {"cpu_percent", oneDecimal(100.0 * static_cast<double>(cpuTotal) / (cpuLimit * podCount))},
         {"memory_mb", memoryTotal},
         {"memory_percent", oneDecimal(100.0 * static_cast<double>(memoryTotal) / (memoryLimit * podCount))},
         {"pods", pods}});
  }

  // Needs at least one replica, because `podNames` returns one name for each and `front()`
  // requires a non-empty vector.
  std::string terminalPod(const App& app) override { return podNames(app).front(); }

  SessionLaunch terminalLaunch(const App& app, const std::string& term) override {
    SessionLaunch launch;
    const bool bash = ::access("/bin/bash", X_OK) == 0;
    // The two flags stop bash from reading its startup files, which could replace the prompt and
    // PATH set below.
    launch.shell = bash ? std::vector<std::string>{"/bin/bash", "--norc", "--noprofile"}
                        : std::vector<std::string>{"/bin/sh"};
    launch.command = {"/bin/sh", "-c"};
    // This also becomes HOME, so an app without a directory of its own gets /tmp for both.
    launch.cwd = app.workDir.empty() ? "/tmp" : app.workDir;
    const char* path = std::getenv("PATH");
    launch.environment = {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "HOME=" + launch.cwd,
                          "TERM=" + term, "PS1=$ ", "LANG=C.UTF-8"};
    if (app.envVars) {
      // The app's variables are appended after the fixed ones, not merged with them.
      for (const auto& [name, value] : *app.envVars) launch.environment.push_back(name + "=" + value);
    }
    return launch;
  }
};

}  // namespace

std::unique_ptr<AppRuntime> makeSimulatedRuntime() { return std::make_unique<SimulatedRuntime>(); }

}  // namespace kest::mock
