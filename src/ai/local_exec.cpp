// Running one command line on this machine with bash, showing it and its output.
#include "ai/local_exec.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ai/command_sandbox.h"
#include "ai/execution_policy.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/sanitize.h"
#include "core/context.h"
#include "util/parse_int.h"

namespace kest {
namespace {

constexpr std::size_t kShowAllUpTo = 60;  // lines shown whole up to this count
constexpr std::size_t kEdgeLines = 25;    // lines kept at each end of a longer output

// The rule character takes several bytes in UTF-8, so it is appended fifty times as a string; the
// fill constructor of std::string repeats a single char only.
std::string separator(const Context& ctx) {
  std::string rule;
  for (int i = 0; i < 50; ++i) rule += "─";
  return "  " + grey(ctx, rule) + "\n";
}

// The lines are views into `text`, which must outlive them. There is at least one: an empty text
// gives one empty line, and "a\n" gives "a" and an empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string shownOutput(const Context& ctx, std::string_view rawOutput) {
  // The command's output is shown like an app's log; the report keeps it as it was.
  const std::string safe = sanitizeLog(rawOutput, ctx.color);
  // Trailing line breaks go before the split, so they neither count towards the limit nor take up
  // places among the last lines shown.
  std::string_view output = safe;
  while (!output.empty() && output.back() == '\n') output.remove_suffix(1);
  std::vector<std::string_view> lines = splitLines(output);
  std::string out;
  // With 61 lines the first 25 and last 25 are shown and 11 are counted as hidden. The limit must
  // stay at least twice kEdgeLines, or the two ends would overlap.
  if (lines.size() > kShowAllUpTo) {
    for (std::size_t i = 0; i < kEdgeLines; ++i) out += "  " + std::string(lines[i]) + "\n";
    out +=
        "  " + grey(ctx, "  ... (" + std::to_string(lines.size() - 2 * kEdgeLines) + " dòng ẩn) ...") + "\n";
    for (std::size_t i = lines.size() - kEdgeLines; i < lines.size(); ++i) {
      out += "  " + std::string(lines[i]) + "\n";
    }
  } else {
    for (std::string_view line : lines) {
      // Skipping blank lines also makes a command without output print nothing, since splitLines
      // still returns one empty line for it.
      if (!line.empty()) out += "  " + std::string(line) + "\n";
    }
  }
  return out;
}

}  // namespace

// Text that is too long or not a number, and zero, all give the default. The longest limit that
// can be set is 999999 seconds, far from overflowing as milliseconds.
std::chrono::milliseconds aiCommandTimeLimit(const Environment& env) {
  // Up to six digits and nothing else.
  const std::string text = env.get("KEST_AI_COMMAND_TIMEOUT");
  const std::optional<long> seconds = text.size() <= 6 ? parseInt<long>(text, Sign::None) : std::nullopt;
  if (!seconds) return kAICommandTimeLimit;
  return *seconds > 0 ? std::chrono::seconds(*seconds) : std::chrono::milliseconds(kAICommandTimeLimit);
}

// The variable can shorten the sandboxed limit but never raise it above
// kSandboxedCommandTimeLimit.
std::chrono::milliseconds sandboxedCommandTimeLimit(const Environment& env) {
  return std::min<std::chrono::milliseconds>(aiCommandTimeLimit(env), kSandboxedCommandTimeLimit);
}

namespace {

ProcessSpec commandSpec(const Context& ctx, const std::string& line, std::chrono::milliseconds timeLimit) {
  ProcessSpec spec;
  // The whole line is one argument, so bash alone splits and expands it and no quoting is added
  // here.
  spec.argv = {"bash", "-c", line};
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  spec.cwd = ctx.cwd;
  spec.timeLimit = timeLimit;
  // In a group of its own, bash can be signalled together with the children it starts.
  spec.ownProcessGroup = true;
  // reportResult spells this limit out as 1 MiB in its notice, so the two must change together.
  spec.outputLimit = kCommandOutputLimit;
  return spec;
}

// Only the printed copy is sanitized; bash gets the line unchanged.
void printCommand(Context& ctx, const std::string& line) {
  ctx.print("\n  " + cyan(ctx, "⚡ Chạy:") + " " + green(ctx, sanitizeText(line)) + "\n" + separator(ctx));
}

std::string reportResult(Context& ctx, const ProcessResult& result, std::chrono::milliseconds timeLimit);

}  // namespace

// Neither this nor executeSandboxedCommand asks judgeCommand: whether the line may run must be
// settled before the call.
std::string executeLocalCommand(Context& ctx, const std::string& line, std::chrono::milliseconds timeLimit) {
  printCommand(ctx, line);
  return reportResult(ctx, ctx.procs.run(commandSpec(ctx, line, timeLimit)), timeLimit);
}

std::string executeSandboxedCommand(Context& ctx, const std::string& line,
                                    std::chrono::milliseconds timeLimit) {
  printCommand(ctx, line);
  ProcessSpec spec = commandSpec(ctx, line, timeLimit);
  ScratchDir scratch(ctx);
  // Without a scratch directory the command is not run at all, instead of falling back to a run
  // without the sandbox.
  if (scratch.path().empty()) {
    ProcessResult failed;
    failed.startError = scratch.error();
    return reportResult(ctx, failed, timeLimit);
  }
  const std::string project = projectDirectory(ctx);
  std::vector<std::string> drivers;
  // For `git log | head` the drivers are looked up; with no git stage the list stays empty.
  if (hasProgram(line, "git")) drivers = configuredGitDrivers(ctx, project, scratch.path());
  // Replaces the ctx.cwd set by commandSpec, so the command starts in the directory the sandbox is
  // built around.
  spec.cwd = project;
  spec.sandbox = commandSandbox(
      project, scratch.path(),
      sandboxEnvironment(ctx.procs.inheritedEnvironment(), scratch.path(), gitOverrides(drivers)));
  return reportResult(ctx, ctx.procs.run(spec), timeLimit);
}

namespace {

// Builds two texts: the screen gets the sanitized, shortened output, while the returned report
// keeps the captured output with notes in brackets. The order of the tests matters: a command
// stopped by the time limit or Ctrl-C may also carry a signal, and would otherwise be reported as
// a bare exit code -1.
std::string reportResult(Context& ctx, const ProcessResult& result, std::chrono::milliseconds timeLimit) {
  ctx.print(shownOutput(ctx, result.output) + separator(ctx));
  std::string report = result.output;
  // Stands apart from the chain below, since a command with cut output can also succeed, fail or
  // time out.
  if (result.outputDropped > 0) {
    std::string dropped = std::to_string(result.outputDropped);
    printLine(ctx, Color::Grey, "  • Output quá 1 MiB: bỏ " + dropped + " byte sau đó");
    report += "\n[output cut: " + dropped + " more bytes not kept]";
  }
  if (!result.started) {
    std::string error = result.startError.empty() ? "cannot start bash" : result.startError;
    printChatFailure(ctx, "  " + error, FailurePaint::Mark);
    report += "\n[error: " + error + "]";
  } else if (result.timedOut) {
    std::string seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count());
    printChatFailure(ctx, "  Quá " + seconds + " giây — đã dừng lệnh", FailurePaint::Mark);
    report += "\n[error: stopped after the " + seconds + " s time limit]";
  } else if (result.interrupted) {
    printChatFailure(ctx, "  Đã dừng lệnh (Ctrl-C)", FailurePaint::Mark);
    report += "\n[error: stopped with Ctrl-C]";
  } else if (result.signal != 0 || result.exitCode != 0) {
    // A death by signal has no exit code of its own and shows as -1. Any nonzero code counts as a
    // failure, even grep's 1 for no match.
    int code = result.signal != 0 ? -1 : result.exitCode;
    printChatFailure(ctx, "  exit code " + std::to_string(code), FailurePaint::Mark);
    report += "\n[exit code: " + std::to_string(code) + "]";
  } else {
    // Success adds no note to the report.
    ctx.print("  " + green(ctx, "✓ OK") + "\n");
  }
  return report;
}

}  // namespace

}  // namespace kest
