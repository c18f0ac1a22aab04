// How the functions that walk user-sized input grow: project detection, the two project
// pictures and the build-context scan on a generated directory, command extraction on a long answer, and the
// light table on many rows. Each runs at two sizes (linear growth doubles the time) beside a floor that does
// the least any implementation must do with the same input (list the directory, look at every byte, build a
// string of the same size). Google Benchmark takes the median of several repetitions. The
// build-context scan is timed in rounds beside a bare walk of the same tree (one call of each
// per round), so that its ratio to the walk is measured side by side. Prints one
// tab-separated row per function for scripts/bench:
//   section  what  measured  baseline  ratio  target  verdict
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ai/chat_transport.h"
#include "ai/suggestions.h"
#include "cli/system_world.h"
#include "console/table.h"
#include "detect/collect_files.h"
#include "detect/detect.h"
#include "detect/dockerignore.h"
#include "detect/secret_scan.h"
#include "util/directory_walk.h"

namespace {

constexpr int kFullEntries = 200000;
constexpr int kHalfEntries = 100000;
constexpr std::size_t kFullAnswerBytes = 1 << 20;
constexpr int kFullRows = 10000;

// ---- inputs -------------------------------------------------------------------------------

// A flat directory of `count` empty files with plausible source names and no project marker,
// so every function has to look at the whole listing.
std::string makeFlatDirectory(const std::string& root, int count) {
  std::string dir = root + "/flat-" + std::to_string(count);
  ::mkdir(dir.c_str(), 0755);
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  static const char* kExt[] = {".ts", ".go", ".py", ".md", ".json", ".txt", ".css", ".rs"};
  char name[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "module-%07d%s", i, kExt[i % 8]);
    int fd = ::openat(dirFd, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  ::close(dirFd);
  return dir;
}

// The same number of entries spread over subdirectories of 199 files each, the shape that
// makes the analysis picture open every subdirectory.
std::string makeTreeDirectory(const std::string& root, int count) {
  std::string dir = root + "/tree-" + std::to_string(count);
  ::mkdir(dir.c_str(), 0755);
  char name[64];
  for (int d = 0; d < count / 200; ++d) {
    std::snprintf(name, sizeof name, "/pkg-%05d", d);
    std::string sub = dir + name;
    ::mkdir(sub.c_str(), 0755);
    int subFd = ::open(sub.c_str(), O_RDONLY | O_DIRECTORY);
    for (int f = 0; f < 199; ++f) {
      std::snprintf(name, sizeof name, "file-%03d.ts", f);
      int fd = ::openat(subFd, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    ::close(subFd);
  }
  return dir;
}

// An answer of about `bytes` bytes the way the assistant writes them: prose with inline code,
// fenced blocks of commands and of Dockerfile lines, "$ " lines, and Vietnamese letters.
std::string makeAnswer(std::size_t bytes) {
  std::string answer;
  answer.reserve(bytes + 4096);
  for (int i = 0; answer.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    answer +=
        "Bước " + n + ": kiểm tra trạng thái ứng dụng bằng `docker ps -a --filter name=app" + n +
        "` rồi xem log. Nếu container dừng, khởi động lại nó.\n\n```bash\ndocker logs app" + n +
        " --tail 50\ncurl -s http://localhost:" + n + "/health\n# ghi chú\nexport PORT=" + n +
        "\n```\n\n```dockerfile\nFROM node:20-alpine\nRUN npm ci\nCMD [\"node\", \"server.js\"]\n```\n" +
        "$ kest-container logs app" + n + "\nMột đoạn văn dài hơn giải thích vì sao cấu hình mạng, " +
        "biến môi trường và cổng phải khớp nhau trước khi triển khai lại.\n";
  }
  return answer;
}

std::vector<std::vector<std::string>> makeRows(int count) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back(
        {"app-" + n, "\x1b[32m●\x1b[0m chạy", "nginx:alpine", "app-05x", "https://app-" + n + ".kest.app"});
  }
  return rows;
}

const std::vector<std::string> kHeaders = {"Tên", "Trạng thái", "Image", "Gói", "URL"};

// ---- floors -------------------------------------------------------------------------------
// Bare readdir loops on purpose, not util's walker: they are what the walker is measured against.

std::size_t readdirPass(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  std::size_t count = 0;
  while (const dirent* e = ::readdir(d)) count += e->d_name[0] != '\0';
  ::closedir(d);
  return count;
}

std::vector<std::string> readdirSorted(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Every subdirectory of a tree listed.
std::size_t readdirTree(const std::string& dir) {
  std::size_t total = 0;
  for (const auto& name : readdirSorted(dir)) {
    if (name == "." || name == "..") continue;
    total += readdirPass(dir + "/" + name);
  }
  return total;
}

// The walk the build-context scan makes, doing nothing with the entries: every directory
// listed through the same walker (breadth first, beneath the project's descriptor, each
// entry's path built), every subdirectory entered.
std::size_t bareWalk(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t count = 0;
  kest::walkTree(fd, 0, [&count](const kest::TreeEntry& met, int) -> std::optional<int> {
    count += met.path.size() > 0;
    if (met.entry.type() == kest::EntryType::Directory) return 0;
    return std::nullopt;
  });
  ::close(fd);
  return count;
}

std::size_t lineScan(const std::string& text) {
  std::size_t lines = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
    p = static_cast<const char*>(nl) + 1;
    ++lines;
  }
  return lines;
}

std::string joinCells(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (const auto& cell : row) {
      out += cell;
      out += " | ";
    }
    out += '\n';
  }
  return out;
}

// ---- collecting the medians ---------------------------------------------------------------

class MedianCollector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medianMs;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medianMs[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

template <class Fn>
void add(const std::string& name, int size, Fn fn) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [fn](benchmark::State& state) {
                                 for (auto _ : state) benchmark::DoNotOptimize(fn());
                               })
      ->Arg(size)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.2)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

std::string ms(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, value < 10 ? "%.2f ms" : "%.1f ms", value);
  return buf;
}

std::string times(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f×", value);
  return buf;
}

// Several functions timed in turns, one call of each per round, so that a change of load on a
// shared machine hits them alike; the median of each, in milliseconds.
std::vector<double> medianOfRounds(const std::vector<std::function<std::size_t()>>& fns, int rounds) {
  std::vector<std::vector<double>> times(fns.size());
  std::size_t sink = 0;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < fns.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      sink += fns[i]();
      times[i].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  benchmark::DoNotOptimize(sink);
  std::vector<double> medians;
  for (auto& list : times) {
    std::sort(list.begin(), list.end());
    medians.push_back(list[list.size() / 2]);
  }
  return medians;
}

// Doubling the input should at most about double the time: 2.5× leaves room for n·log n
// sorting and noise, and a quadratic step (4×) cannot pass.
constexpr double kLinearGrowth = 2.5;

struct Row {
  std::string what;
  std::string name;
  std::string floorName;
  std::string floorLabel;
  int full;
  int half;
  std::string sizeUnit;
  double limitMs;  // 0: no absolute limit, linear growth only
  std::string target;
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string rootTemplate = (fs::temp_directory_path() / "kest-bench-XXXXXX").string();
  if (::mkdtemp(rootTemplate.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string root = rootTemplate;
  std::cerr << "generating directories in " << root << " ...\n";
  std::map<int, std::string> flat, tree;
  for (int n : {kHalfEntries, kFullEntries}) {
    flat[n] = makeFlatDirectory(root, n);
    tree[n] = makeTreeDirectory(root, n);
  }
  std::map<int, std::string> answers;
  for (int kb : {512, 1024}) answers[kb] = makeAnswer(static_cast<std::size_t>(kb) * 1024);
  std::map<int, std::vector<std::vector<std::string>>> rows;
  for (int n : {kFullRows / 2, kFullRows}) rows[n] = makeRows(n);

  auto world = kest::makeSystemWorld();
  kest::Context base = kest::contextOf(*world);

  // The two sizes of each function run one right after the other, so that a change of load on
  // a shared machine between them does not pass for growth.
  auto entries = [](const std::string& name, auto forSize) {
    for (int n : {kHalfEntries, kFullEntries}) add(name, n, forSize(n));
  };
  entries("detectProject/flat",
          [&](int n) { return [f = flat[n]] { return kest::detectProject(f).has_value(); }; });
  entries("floor:readdir/flat", [&](int n) { return [f = flat[n]] { return readdirPass(f); }; });
  entries("collectProjectFiles/flat",
          [&](int n) { return [f = flat[n]] { return kest::collectProjectFiles(f).size(); }; });
  entries("collectProjectFiles/tree",
          [&](int n) { return [t = tree[n]] { return kest::collectProjectFiles(t).size(); }; });
  entries("floor:readdir/tree", [&](int n) { return [t = tree[n]] { return readdirTree(t); }; });
  entries("collectChatContext/flat", [&](int n) {
    return [f = flat[n], &base] {
      kest::Context ctx = base;
      ctx.cwd = f;
      return kest::collectChatContext(ctx).size();
    };
  });
  entries("floor:readdir+sort/flat",
          [&](int n) { return [f = flat[n]] { return readdirSorted(f).size(); }; });
  for (int kb : {512, 1024})
    add("extractCommands", kb, [a = &answers[kb]] { return kest::extractCommands(*a).size(); });
  for (int kb : {512, 1024}) add("floor:line-scan", kb, [a = &answers[kb]] { return lineScan(*a); });
  for (int n : {kFullRows / 2, kFullRows})
    add("renderLightTable", n, [r = &rows[n]] { return kest::renderLightTable(kHeaders, *r).size(); });
  for (int n : {kFullRows / 2, kFullRows})
    add("floor:join-cells", n, [r = &rows[n]] { return joinCells(*r).size(); });

  benchmark::Initialize(&argc, argv);
  MedianCollector collector;
  collector.SetOutputStream(&std::cerr);
  collector.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&collector);

  const std::vector<Row> table = {
      {"detectProject, flat directory", "detectProject/flat", "floor:readdir/flat", "readdir pass",
       kFullEntries, kHalfEntries, "k entries", 50, "< 50 ms, linear"},
      {"collectProjectFiles, flat directory", "collectProjectFiles/flat", "floor:readdir/flat",
       "readdir pass", kFullEntries, kHalfEntries, "k entries", 50, "< 50 ms, linear"},
      {"collectProjectFiles, 1000 subdirectories", "collectProjectFiles/tree", "floor:readdir/tree",
       "readdir of every subdirectory", kFullEntries, kHalfEntries, "k entries", 50, "< 50 ms, linear"},
      {"collectChatContext, flat directory (lists every name, sorted)", "collectChatContext/flat",
       "floor:readdir+sort/flat", "readdir + std::sort of the names", kFullEntries, kHalfEntries, "k entries",
       50, "< 50 ms, linear"},
      {"extractCommands", "extractCommands", "floor:line-scan", "memchr line scan", 1024, 512, " KiB", 20,
       "< 20 ms per MB, linear"},
      {"renderLightTable", "renderLightTable", "floor:join-cells", "joining the cells", kFullRows,
       kFullRows / 2, "k rows", 0, "linear"},
  };
  auto sizeText = [](int value, const std::string& unit) {
    if (unit == "k entries" || unit == "k rows") return std::to_string(value / 1000) + unit;
    return std::to_string(value) + unit;
  };
  for (const Row& row : table) {
    auto full = collector.medianMs.find(row.name + "/" + std::to_string(row.full));
    auto half = collector.medianMs.find(row.name + "/" + std::to_string(row.half));
    auto floor = collector.medianMs.find(row.floorName + "/" + std::to_string(row.full));
    if (full == collector.medianMs.end() || half == collector.medianMs.end() ||
        floor == collector.medianMs.end()) {
      std::printf("scale\t%s\tnot measured\t\t\t%s\tmissed\n", row.what.c_str(), row.target.c_str());
      continue;
    }
    const double growth = full->second / half->second;
    const bool linear = growth <= kLinearGrowth;
    const bool fast = row.limitMs == 0 || full->second < row.limitMs;
    std::printf("scale\t%s\t%s: %s; %s: %s (growth %s)\t%s %s\t%s\t%s\t%s\n", row.what.c_str(),
                sizeText(row.full, row.sizeUnit).c_str(), ms(full->second).c_str(),
                sizeText(row.half, row.sizeUnit).c_str(), ms(half->second).c_str(), times(growth).c_str(),
                row.floorLabel.c_str(), ms(floor->second).c_str(),
                times(full->second / floor->second).c_str(), row.target.c_str(),
                linear && fast ? "met" : "missed");
  }

  // The build-context scan with the .dockerignore a Node.js project gets (every name matched
  // against the rules and checked, the contents of the first files within the budget), in
  // rounds beside a bare walk of the same tree: the two sizes, each with its own walk.
  const kest::IgnoreRules nodeRules =
      kest::IgnoreRules::parse(kest::dockerignoreFor(kest::Project{"Node.js"}));
  const struct {
    std::string what;
    const std::map<int, std::string>* dirs;
  } scans[] = {
      {"scanBuildContext, flat directory (Node.js .dockerignore; contents of the first 2000 files)", &flat},
      {"scanBuildContext, 1000 subdirectories (Node.js .dockerignore; contents of the first 2000 files)",
       &tree},
  };
  constexpr int kScanRounds = 21;
  constexpr double kScanLimitMs = 100;
  constexpr double kScanRatio = 1.3;
  for (const auto& scan : scans) {
    const std::string& full = scan.dirs->at(kFullEntries);
    const std::string& half = scan.dirs->at(kHalfEntries);
    std::cerr << "rounds: " << scan.what << " ...\n";
    const std::vector<double> m = medianOfRounds(
        {[&] { return bareWalk(full); }, [&] { return kest::scanBuildContext(full, nodeRules).filesRead; },
         [&] { return bareWalk(half); }, [&] { return kest::scanBuildContext(half, nodeRules).filesRead; }},
        kScanRounds);
    const double growth = m[1] / m[3];
    const double ratio = m[1] / m[0];
    const bool met = growth <= kLinearGrowth && m[1] < kScanLimitMs && ratio <= kScanRatio;
    std::printf(
        "scale\t%s\t200k entries: %s; 100k entries: %s (growth %s)\tbare walk of the same tree %s "
        "(100k: %s)\t%s\t< 100 ms, ≤ 1.3× the bare walk, linear\t%s\n",
        scan.what.c_str(), ms(m[1]).c_str(), ms(m[3]).c_str(), times(growth).c_str(), ms(m[0]).c_str(),
        ms(m[2]).c_str(), times(ratio).c_str(), met ? "met" : "missed");
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
