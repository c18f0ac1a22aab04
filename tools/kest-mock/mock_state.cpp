/*
 * Holds the emulator's data and moves it along with time. There are no timers: callers pass `now`,
 * and an app catches up when `advanceApp` is called. A deploy starts in `markDeploying`, which
 * also opens a billing segment, and ends in `advanceApp` as running or failed; a failure closes
 * the segment, and `billingSummary` later turns the segments into priced hours. Nothing here takes
 * a lock, so callers must serialise access, and pointers from the find functions last only until
 * their vector reallocates.
 */
#include "mock_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace kest::mock {
namespace {

using std::chrono::milliseconds;

constexpr size_t kMaxLogLines = 1000;
// A long pause between two reads does not write more than this many lines at once.
constexpr int kMaxLogCatchUp = 200;

// FNV-1a, so pod names stay the same from run to run.
std::uint64_t stableHash(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Writes exactly `width` digits, the least significant first, padding with zeros and dropping what
// does not fit: value 37 with width 3 gives "110".
std::string base36(std::uint64_t value, size_t width) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (size_t i = 0; i < width; ++i) {
    out += kDigits[value % 36];
    value /= 36;
  }
  return out;
}

std::string accessLogLine(std::uint64_t n) {
  struct Entry {
    const char* request;
    int status;
  };
  static constexpr Entry kEntries[] = {
      {"GET /", 200},           {"GET /health", 200},      {"GET /api/items", 200},
      {"POST /api/items", 201}, {"GET /favicon.ico", 404}, {"GET /assets/app.js", 200},
  };
  const Entry& e = kEntries[n % std::size(kEntries)];
  return fmt::format("{} {} {}ms", e.request, e.status, 1 + (n * 7) % 23);
}

}  // namespace

// `options` stays a reference, so the caller's options must outlive the state; the user's fields
// are copies that can change without touching them.
State::State(const MockOptions& opts)
    : options(opts),
      userName(opts.userName),
      email(opts.email),
      password(opts.password),
      token(opts.token),
      balance(opts.balance),
      aiAnswersLeft(opts.aiQuota) {
  plans = {
      {"plan-05x", "app-05x", "App 0.5x", 500, 512, 5120, 1000},
      {"plan-1x", "app-1x", "App 1x", 1000, 1024, 10240, 2000},
      {"plan-2x", "app-2x", "App 2x", 2000, 2048, 20480, 4000},
      {"plan-4x", "app-4x", "App 4x", 4000, 4096, 40960, 8000},
  };
  // An app of another account, never listed: it shows how the service refuses a foreign id.
  App foreign;
  foreign.id = kForeignAppId;
  foreign.owner = "someone-else";
  foreign.name = "not-yours";
  foreign.slug = "not-yours";
  foreign.state = "running";
  foreign.image = "nginx";
  foreign.imageTag = "alpine";
  // Reads the plans, so they have to be filled before this point.
  foreign.planId = plans.front().id;
  apps.push_back(foreign);
}

const Plan* State::findPlan(const std::string& id) const {
  for (const auto& plan : plans) {
    if (plan.id == id) return &plan;
  }
  return nullptr;
}

// Finds apps of other accounts too, so the caller has to check `owner` before acting on the
// result.
App* State::findApp(const std::string& id) {
  for (auto& app : apps) {
    if (app.id == id) return &app;
  }
  return nullptr;
}

App* State::findAppByName(const std::string& name) {
  for (auto& app : apps) {
    // Other accounts' apps are skipped, so a name used there does not count as taken for the demo
    // user.
    if (app.owner.empty() && app.name == name) return &app;
  }
  return nullptr;
}

// Compares with the apps of all accounts, since the slug becomes part of the host name. A second
// "shop" gets "shop-2" and a third "shop-3"; the suffix comes on top of the 40 characters
// `slugify` allows.
std::string State::uniqueSlug(const std::string& name) const {
  std::string base = slugify(name);
  auto taken = [&](const std::string& slug) {
    return std::any_of(apps.begin(), apps.end(), [&](const App& a) { return a.slug == slug; });
  };
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}", base, n);
    if (!taken(candidate)) return candidate;
  }
}

std::string State::newAppId() { return fmt::format("app-{}", nextAppNumber++); }

// The `credited` flag lets this run any number of times without adding an amount twice.
void State::settlePayments(TimePoint now) {
  for (auto& payment : payments) {
    if (!payment.credited && payment.creditAt <= now) {
      balance += payment.amount;
      payment.credited = true;
    }
  }
}

std::string slugify(const std::string& name) {
  std::string out;
  // Unsigned, because `std::isalnum` is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes. "My  Shop!" becomes "my-shop": the second space adds no second hyphen,
  // and the last one is stripped after the loop, as is one left by the cut at 40.
  for (unsigned char c : name) {
    if (std::isalnum(c)) {
      out += static_cast<char>(std::tolower(c));
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
    if (out.size() >= 40) break;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "app" : out;
}

std::string isoTime(TimePoint t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

void appendLog(App& app, TimePoint at, const std::string& text) {
  app.logs.push_back({at, text});
  // Dropping a single line is enough to hold the limit as long as lines are added through this
  // function.
  if (app.logs.size() > kMaxLogLines) app.logs.erase(app.logs.begin());
}

std::string logText(const LogLine& line) { return isoTime(line.at) + " " + line.text; }

bool hasPods(const App& app) { return app.state == "running" || (app.state == "deploying" && app.rolling); }

void markDeploying(App& app, const State& state, TimePoint now, const std::string& reason) {
  // Must run before the state changes, because `hasPods` reads it. A running app, or one already
  // rolling, keeps its pods during the deploy; a stopped or failed one has none until it is done.
  app.rolling = hasPods(app);
  app.state = "deploying";
  app.deployStartedAt = now;
  app.updatedAt = now;
  appendLog(app, now, reason);
  // Does nothing when a segment is already open, so redeploying a running app continues its
  // billing without a gap.
  openBilling(app, state, now);
}

void beginDeploy(App& app, const State& state, TimePoint now, const std::string& reason) {
  markDeploying(app, state, now, reason);
  appendLog(app, now, fmt::format("Pulling image {}:{}", app.image, app.imageTag));
}

void advanceApp(App& app, const State& state, TimePoint now) {
  // The changes below are stamped with this moment, not with `now`, so a late look gives the same
  // history as a prompt one: with a delay of 3000 ms, an app first read after 10 s still shows its
  // start, or the end of its billing, at 3 s.
  TimePoint ready = app.deployStartedAt + milliseconds(state.options.deployDelayMs);
  if (app.state == "deploying" && now >= ready) {
    app.updatedAt = ready;
    app.rolling = false;
    // The tag "broken" stands for an image that crashes on start.
    // It logs what a Node app whose entry file is missing logs, so a failed deploy has a reason
    // to show.
    if (app.imageTag == "broken") {
      app.state = "failed";
      for (const char* line :
           {"Error: Cannot find module '/app/server.js'", "Require stack:", "- /app/index.js",
            "    at Module._resolveFilename (node:internal/modules/cjs/loader:1145:15)",
            "    at Module._load (node:internal/modules/cjs/loader:986:27)",
            "    at Object.<anonymous> (/app/index.js:3:1)", "Node.js v20.11.1"})
        appendLog(app, ready, line);
      appendLog(app, ready, "Error: container exited with code 1 (CrashLoopBackOff)");
      closeBilling(app, ready);
    } else {
      app.state = "running";
      appendLog(app, ready, fmt::format("Container started ({} replica(s))", app.replicas));
      appendLog(app, ready, fmt::format("Listening on 0.0.0.0:{}", app.port));
      app.logsUntil = ready;
    }
  }
  if (app.state != "running") return;
  // At least 1 ms, because with an interval of 0 `logsUntil` would not move and every call would
  // write the full catch-up of 200 lines.
  milliseconds interval(std::max(1, state.options.logIntervalMs));
  // Advances in whole intervals and keeps the remainder for the next call: with 1000 ms,
  // `logsUntil` at 10 s and `now` at 13.5 s, lines are written for 11, 12 and 13 s.
  for (int written = 0; app.logsUntil + interval <= now && written < kMaxLogCatchUp; ++written) {
    app.logsUntil += interval;
    appendLog(app, app.logsUntil, accessLogLine(app.logLinesWritten++));
  }
  // Still behind after the maximum number of lines: the rest of the gap is skipped, or the next
  // call would go on with the backlog.
  if (app.logsUntil + interval <= now) app.logsUntil = now;
}

void openBilling(App& app, const State& state, TimePoint now) {
  // An open segment keeps its plan name and rate, so a new plan is billed only once the old
  // segment has been closed.
  if (!app.billing.empty() && !app.billing.back().end) return;
  const Plan* plan = state.findPlan(app.planId);
  app.billing.push_back({now, std::nullopt, plan ? plan->name : "", plan ? plan->priceHourly : 0});
}

// Closing twice is harmless: the first end time stays.
void closeBilling(App& app, TimePoint now) {
  if (!app.billing.empty() && !app.billing.back().end) app.billing.back().end = now;
}

BillingSummary billingSummary(const App& app, const State& state, TimePoint now) {
  BillingSummary summary;
  // The minimum of 1 keeps the division below from dividing by zero.
  const double hourMs = static_cast<double>(std::max<std::int64_t>(1, state.options.billingHourMs));
  const auto hour = std::chrono::hours(1);
  for (const auto& segment : app.billing) {
    TimePoint end = segment.end.value_or(now);
    if (end <= segment.start) continue;
    double elapsedMs =
        static_cast<double>(std::chrono::duration_cast<milliseconds>(end - segment.start).count());
    // With a billing hour of 60000 ms, a segment of 150000 ms is 2.5 hours. At a rate of 1000 it
    // adds 2500 to the total and lists two full periods and a half one of 500, which ends 2 h 30
    // min after the segment's start.
    double hours = elapsedMs / hourMs;
    summary.total += segment.rate * hours;
    auto full = static_cast<std::int64_t>(hours);
    double rest = hours - static_cast<double>(full);
    // Only the newest periods are listed; older ones would be dropped below anyway.
    std::int64_t first = std::max<std::int64_t>(0, full - static_cast<std::int64_t>(kMaxBillingPeriods));
    for (std::int64_t i = first; i < full; ++i) {
      TimePoint start = segment.start + i * hour;
      summary.periods.push_back({start, start + hour, segment.rate, segment.rate, segment.planName});
    }
    if (rest > 0) {
      TimePoint start = segment.start + full * hour;
      auto partial = std::chrono::duration_cast<TimePoint::duration>(
          rest * std::chrono::duration<double, std::ratio<3600>>(1));
      summary.periods.push_back(
          {start, start + partial, segment.rate, segment.rate * rest, segment.planName});
    }
  }
  // The limit above holds for one segment's full hours; a partial hour or further segments can
  // still exceed it. The total already includes whatever is dropped here.
  if (summary.periods.size() > kMaxBillingPeriods) {
    summary.periods.erase(summary.periods.begin(),
                          summary.periods.end() - static_cast<std::ptrdiff_t>(kMaxBillingPeriods));
  }
  return summary;
}

std::string appHost(const App& app, const State& state) {
  if (app.customDomain) return *app.customDomain;
  return app.slug + "." + state.options.appDomain;
}

// Names depend on the app's id, slug and replica index only, so scaling from 2 to 3 adds one name
// and keeps the first two, and a redeploy changes none.
std::vector<std::string> podNames(const App& app) {
  std::vector<std::string> names;
  std::string deployment = base36(stableHash(app.id), 6);
  for (int i = 0; i < app.replicas; ++i) {
    names.push_back(fmt::format("{}-{}-{}", app.slug, deployment,
                                base36(stableHash(app.id + "#" + std::to_string(i)), 5)));
  }
  return names;
}

}  // namespace kest::mock
