// `analyze` (alias "ai"): the service's AI writes a Dockerfile for the project in the working
// directory; the command shows what it sends and what it gets, and asks before replacing a file.
#include <sys/stat.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "commands/commands.h"
#include "commands/deploy_support.h"
#include "config/config.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/sanitize.h"
#include "console/spinner.h"
#include "console/text.h"
#include "core/context.h"
#include "detect/ai_dockerfile.h"
#include "detect/collect_files.h"
#include "detect/detect.h"
#include "project/logged_in_client.h"

namespace kest {
namespace {

// The spinner is stopped before its line is cleared, so that no later frame lands on the line just
// emptied. The caller gets the records and decides what an empty list means.
std::vector<FileRecord> scanWithSpinner(Context& ctx) {
  Spinner spinner = startSpinner(ctx, "Đang quét dự án...");
  std::vector<FileRecord> files = collectProjectFiles(ctx.path("."));
  spinner.stop();
  clearLine(ctx);
  return files;
}

// The size shown is the length in bytes of the content held in the record, and a record without
// content is listed by name alone. File names can hold control characters, so they are sanitized
// before they reach the terminal.
void printListing(Context& ctx, const std::vector<FileRecord>& files) {
  ctx.print("  📁 Tìm thấy " + std::to_string(files.size()) + " files\n");
  for (const FileRecord& file : files) {
    if (file.content.empty()) {
      ctx.print("     • " + sanitizeText(file.name) + "\n");
    } else {
      ctx.print("     • " + sanitizeText(file.name) + " (" + std::to_string(file.content.size()) +
                " bytes)\n");
    }
  }
  ctx.print("\n");
}

// Matches only at the very start of the line and in upper case: "RUN npm ci" is yellow, while "run
// npm ci", an indented "  RUN" and other instructions such as WORKDIR give nullopt and are printed
// plain.
std::optional<Color> lineColor(std::string_view line) {
  if (line.starts_with("FROM") || line.starts_with("EXPOSE") || line.starts_with("CMD")) return Color::Cyan;
  if (line.starts_with("RUN") || line.starts_with("COPY")) return Color::Yellow;
  if (line.starts_with("#")) return Color::Grey;
  return std::nullopt;
}

void printFramed(Context& ctx, const std::string& dockerfile) {
  ctx.print("  ─── Dockerfile ───────────────────────────────────\n");
  std::size_t start = 0;
  // Splits at each newline and handles the last piece before leaving, so text without a final
  // newline loses nothing. "a\nb" gives "a" and "b"; "a\n" gives "a" and an empty piece, which
  // prints as a blank line. In that case start equals the text's length, which substr still
  // accepts.
  while (true) {
    std::size_t end = dockerfile.find('\n', start);
    std::string_view piece =
        std::string_view(dockerfile).substr(start, end == std::string::npos ? end : end - start);
    // Shown safe to print; the file written is the Dockerfile as the AI wrote it.
    std::string line = "  " + sanitizeText(piece) + "\n";
    // The colour is chosen from the raw piece, because line already begins with two spaces and
    // would match none of the prefixes in lineColor.
    if (auto color = lineColor(piece)) {
      ctx.print(paint(ctx, *color, line));
    } else {
      ctx.print(line);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  ctx.print("  ──────────────────────────────────────────────────\n");
  ctx.print("\n");
}

// Any lstat failure counts as no Dockerfile, so no question is asked and a real problem with the
// path is left for writeDockerfile to report.
bool dockerfileExists(const Context& ctx) {
  struct stat st {};
  // A dangling link counts: replacing it would still replace something of the user's.
  return ::lstat(ctx.path("Dockerfile").c_str(), &st) == 0;
}

// Only a first word "y" (in any case) agrees; an empty line or the end of input keeps the file.
bool confirmOverwrite(Context& ctx) {
  ctx.print("  ⚠ Dockerfile đã tồn tại. Ghi đè? [y/N]: ");
  auto line = ctx.term.readLine();
  if (!line) return false;
  std::vector<std::string> words = splitFields(line->text);
  // The whole first word has to be "y": "Y" and "y ok" agree, while "yes" keeps the file.
  return !words.empty() && toLower(words.front()) == "y";
}

Outcome runAnalyze(Context& ctx, Session&, const Words&) {
  auto loggedIn = loggedInClient(ctx);
  if (!loggedIn) return loggedIn.outcome();
  Client& client = *loggedIn;

  ctx.print("\n");
  printLine(ctx, Color::Bold, "🤖 AI Dockerfile Analyzer");
  ctx.print("\n");

  std::vector<FileRecord> files = scanWithSpinner(ctx);
  if (files.empty()) {
    printFailure(ctx, "  Không tìm thấy file dự án nào.");
    return Outcome::Failed;
  }
  if (!ctx.jsonOutput) printListing(ctx, files);
  // A link or special file where the Dockerfile or the .dockerignore go is refused before the
  // AI is asked and before the question (which would name the link, not what it points at).
  if (!mayWriteProjectFile(ctx, "Dockerfile") || !mayWriteProjectFile(ctx, ".dockerignore"))
    return Outcome::Failed;
  // What the project looks like before the AI's Dockerfile is written, for the document.
  const std::optional<Project> project = detectProject(projectDir(ctx));

  auto reply = requestAnalysis(ctx, client, files);
  if (!reply) {
    const Outcome failed = reportError(ctx, reply.error(), "  AI analyze thất bại: ");
    // Stopped with Ctrl-C: no advice either.
    if (reply.error().kind != ErrorKind::Interrupted)
      ctx.print("  Dùng detect thường: kest-container deploy\n");
    return failed;
  }
  AIAnalysis analysis = std::move(*reply);
  if (analysis.dockerfile.empty()) {
    printFailure(ctx, "  AI không tạo được Dockerfile.");
    return Outcome::Failed;
  }

  printLine(ctx, Color::Green, "  ✓ AI đã tạo Dockerfile!");
  if (!ctx.jsonOutput) {
    ctx.print("  🔌 Port: " + std::to_string(analysis.port) + "\n");
    ctx.print("  🤖 Model: " + sanitizeText(analysis.model) + "\n");
    ctx.print("\n");
    printFramed(ctx, analysis.dockerfile);
  }

  if (dockerfileExists(ctx) && !confirmOverwrite(ctx)) {
    ctx.print("  Bỏ qua. Dockerfile không thay đổi.\n");
    return Outcome::Declined;
  }
  if (WriteStatus written = writeAIDockerfile(ctx, analysis.dockerfile); !written) {
    printFailure(ctx, writeFailureLine(written.error(), "  Không ghi được Dockerfile: "));
    return Outcome::Failed;
  }
  printLine(ctx, Color::Green, "  ✓ Đã lưu Dockerfile");
  // As deploy does beside a Dockerfile it wrote: the entries every stack shares.
  if (ensureDockerignore(ctx, Project{.type = "Dockerfile"}) != Outcome::Ok) return Outcome::Failed;
  if (ctx.jsonOutput) {
    // The stack is what the detector recognised in the project (null when nothing).
    printDocument(ctx, {{"stack", project ? nlohmann::json(project->type) : nlohmann::json(nullptr)},
                        {"port", analysis.port},
                        {"dockerfile", analysis.dockerfile}});
    return Outcome::Ok;
  }
  ctx.print("\n");
  ctx.print("  Bước tiếp: kest-container deploy\n");
  ctx.print("\n");
  return Outcome::Ok;
}

}  // namespace

// ArgRule::any lets extra words through and runAnalyze ignores them, so "analyze web" works on the
// current directory just as "analyze" does.
CommandDefinition analyzeCommand() {
  return {
      .use = "analyze",
      .aliases = {"ai"},
      .shortHelp = "AI phân tích dự án và tạo Dockerfile tối ưu",
      .longHelp = lines({
          "Sử dụng AI để phân tích cấu trúc dự án và tạo Dockerfile tối ưu.",
          "",
          "AI sẽ đọc package.json, requirements.txt, go.mod, etc. và tạo Dockerfile",
          "phù hợp nhất cho dự án của bạn.",
      }),
      .examples = lines({
          "  kest-container analyze              # AI phân tích + tạo Dockerfile",
          "  kest-container ai                   # alias",
      }),
      .rule = ArgRule::any(),
      .action = runAnalyze,
  };
}

}  // namespace kest
