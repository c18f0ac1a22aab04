#include "cli/system_world.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "api/client.h"
#include "core/interrupt.h"
#include "core/system_process_runner.h"
#include "core/system_terminal.h"

namespace kest {
namespace {

class SystemEnvironment : public Environment {
 public:
  std::string get(const std::string& name) const override {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
  }
  bool isSet(const std::string& name) const override { return std::getenv(name.c_str()) != nullptr; }
  std::string passwordDatabaseHome() const override {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    // The buffer grows while the entry does not fit, up to a bound no real entry reaches.
    for (;;) {
      struct passwd entry {};
      struct passwd* found = nullptr;
      int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
      if (err == ERANGE && buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      if (err != 0 || found == nullptr || found->pw_dir == nullptr) return {};
      return found->pw_dir;
    }
  }
};

class SystemClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  // Ctrl-C inside an interrupt scope cuts the sleep short: the poller then sees it pending.
  void sleepFor(std::chrono::milliseconds d) override { interrupt::waitFor(d); }
};

}  // namespace

struct SystemWorld {
  SystemTerminal term;
  SystemEnvironment env;
  SystemClock clock;
  SystemProcessRunner procs;
  Context ctx{term, env, clock, procs};
};

void SystemWorldDeleter::operator()(SystemWorld* world) const { delete world; }

SystemWorldPtr makeSystemWorld() {
  SystemWorldPtr world(new SystemWorld());
  world->ctx.color = colorWanted(world->env, world->term.stdoutIsTerminal());
  // The one transport of the process: libcurl is loaded by its first request, not here, and
  // its connections are reused by every later request (the shell's commands, the chat).
  world->ctx.http = defaultTransport();
  return world;
}

Context& contextOf(SystemWorld& world) { return world.ctx; }

}  // namespace kest
