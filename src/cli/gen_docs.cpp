// gen-docs --man DIR / --markdown DIR: writes the reference pages (one per command, and the
// program's own) built from the command table. Hidden: it serves the packaging of the tool.
#include "cli/gen_docs.h"

#include <nlohmann/json.hpp>

#include "cli/docs_model.h"
#include "cli/man_page.h"
#include "cli/markdown_page.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "core/context.h"
#include "core/session.h"
#include "core/version.h"
#include "util/file_io.h"

namespace kest {
namespace {

const Flag<std::string> manFlag{"man", 0, "Thư mục nhận các trang man (mục 1)"};
const Flag<std::string> markdownFlag{"markdown", 0, "Thư mục nhận các trang Markdown"};

// One output format: the flag that asks for it and also holds its target directory, the extension
// put after each page name, and the function that renders a page. A further format needs a row in
// runGenDocs and its flag in genDocsCommand.
struct PageFormat {
  const Flag<std::string>* flag;
  std::string extension;
  std::string (*render)(const docs::Page&, std::string_view);
};

// Writes every page into `dir` (created when missing); the files written are added to `written`.
Status writePages(Context& ctx, const std::vector<docs::Page>& pages, const PageFormat& format,
                  const std::string& dir, std::vector<std::string>& written) {
  const std::string full = dir.starts_with('/') ? dir : ctx.path(dir);
  if (Status made = makeDirectories(full, 0755); !made) return made;
  for (const docs::Page& page : pages) {
    // A page named kest-container-deploy with the extension ".1" becomes kest-container-deploy.1
    // directly under the directory.
    const std::string file = full + "/" + page.name + format.extension;
    // The first failure ends the loop; pages replaced before it stay on disk.
    if (Status done = replaceFileAtomically(file, format.render(page, kVersion), 0644, FileMode::Exactly);
        !done)
      return done;
    written.push_back(file);
  }
  return {};
}

Outcome runGenDocs(const CommandTable& table, Context& ctx, Session& session) {
  const std::vector<docs::Page> pages = docs::pages(table.root());
  const PageFormat formats[] = {{&manFlag, ".1", manPage}, {&markdownFlag, ".md", markdownPage}};
  std::vector<std::string> written;
  for (const PageFormat& format : formats) {
    // Both flags may be given in one run. The parser has already refused a line with neither,
    // through requireOneOf.
    if (!session.flags.given(*format.flag)) continue;
    const std::string& dir = session.flags.get(*format.flag);
    // requireOneOf only asks whether a flag was given, so an empty value gets this far and is
    // refused before it can be taken as a path.
    if (dir.empty()) {
      printFailure(ctx, "  --" + format.flag->longName() + " cần một thư mục");
      return Outcome::Failed;
    }
    // The list runs across both formats, so the count printed is a difference: with 40 man pages
    // already listed and 80 entries after Markdown, the second message says 40.
    const std::size_t before = written.size();
    if (Status done = writePages(ctx, pages, format, dir, written); !done) {
      printFailure(ctx, "  Không ghi được trang hướng dẫn: " + done.error().message);
      return Outcome::Failed;
    }
    printLine(ctx, Color::Green,
              "  ✓ Đã ghi " + std::to_string(written.size() - before) + " trang vào " + dir);
  }
  // Printed once after both formats, so a run that fails midway gives no list of files.
  if (ctx.jsonOutput) printDocument(ctx, {{"files", written}});
  return Outcome::Ok;
}

}  // namespace

// The action keeps a reference to the table, which must outlive this definition. The table's root
// is read only when the command runs, not here.
CommandDefinition genDocsCommand(const CommandTable& table) {
  return {
      .use = "gen-docs",
      .shortHelp = "Ghi trang man hoặc Markdown của mọi lệnh",
      .longHelp = lines({
          "Ghi trang hướng dẫn của kest-container và của từng lệnh, lấy từ chính bảng lệnh mà",
          "help và completion dùng: trang man (kest-container.1, kest-container-deploy.1, …) với",
          "--man, trang Markdown (kest-container.md, …) với --markdown.",
      }),
      .examples = "  kest-container gen-docs --man build/man --markdown build/docs",
      .hidden = true,
      .rule = ArgRule::none(),
      .flags = {&manFlag, &markdownFlag},
      .requireOneOf = {&manFlag, &markdownFlag},
      .action = [&table](Context& ctx, Session& session,
                         const Words&) { return runGenDocs(table, ctx, session); },
  };
}

}  // namespace kest
