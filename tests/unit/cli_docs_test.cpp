// The reference pages built from the command table (gen-docs), and the hidden commands that
// have none: escaping for roff and Markdown, a page's content, what leaves a hidden command out.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/command_path.h"
#include "cli/command_table.h"
#include "cli/completion.h"
#include "cli/docs_model.h"
#include "cli/help.h"
#include "cli/man_page.h"
#include "cli/markdown_page.h"
#include "cli/parse.h"
#include "cli/suggest.h"
#include "core/session.h"
#include "shell/shell_completion.h"

namespace kest {
namespace {

// Pins the reference pages made from a command tree: first the escaping, then rendered pages, then
// the places a hidden command is kept out of. The page tests share one path: docs::pages turns the
// tree into a list, pageNamed picks an entry, and manPage or markdownPage renders it with a
// version the test supplies. Man pages are then mostly cut by heading with section, so that a
// check sees only the text it is about. Hidden commands are tested on a tree of two commands, and
// gen-docs on the real table.
TEST(RoffEscape, KeepsTextAndDisarmsRoff) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A dot or quote at the start of a line would be read by roff as a request. The dot gets \& in
  // front only there, so "a.b" stays as it is, while the quote becomes \(aq wherever it stands. In
  // the path case \\n is a backslash and the letter n, not a line break; real line breaks are in
  // the "one" case, where the second and third lines are each protected.
  for (const Case& c : std::vector<Case>{
           {"plain words", "plain words"},
           {"--tag", "\\-\\-tag"},
           {"C:\\path\\n", "C:\\(rspath\\(rsn"},
           {".TH evil", "\\&.TH evil"},
           {"'br", "\\(aqbr"},
           {"one\n.two\n'three", "one\n\\&.two\n\\(aqthree"},
           {"a.b 'c' `d` \"e\"", "a.b \\(aqc\\(aq \\(gad\\(ga \\(dqe\\(dq"},
           {"Số dòng log → chạy", "Số dòng log → chạy"},
       }) {
    EXPECT_EQ(roffEscape(c.in), c.out) << c.in;
  }
}

TEST(MarkdownEscape, LeavesNoMarkup) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Characters that would start emphasis, code, a link, a tag, a heading, a list or a table cell
  // get a backslash; dots, equals signs and letters outside ASCII pass through unchanged.
  for (const Case& c : std::vector<Case>{
           {"Số dư", "Số dư"},
           {"KEY=VALUE [KEY=VALUE...]", "KEY=VALUE \\[KEY=VALUE...\\]"},
           {"*bold* _it_ `code` <b>", "\\*bold\\* \\_it\\_ \\`code\\` \\<b\\>"},
           {"- not a list", "\\- not a list"},
           {"# not a heading | cell", "\\# not a heading \\| cell"},
       }) {
    EXPECT_EQ(markdownEscape(c.in), c.out) << c.in;
  }
}

// Returns a reference into the caller's vector, so callers keep pages in a local for as long as
// they use the result.
const docs::Page& pageNamed(const std::vector<docs::Page>& pages, const std::string& name) {
  for (const auto& page : pages)
    if (page.name == name) return page;
  // ASSERT macros need a function returning void, so a missing name is recorded as a failure and
  // the first page stands in, letting the test go on. The list must not be empty.
  ADD_FAILURE() << "no page " << name;
  return pages.front();
}

std::string section(const std::string& page, const std::string& header) {
  std::size_t start = page.find(header + "\n");
  if (start == std::string::npos) return "<missing " + header + ">";
  // The marker returned above for a missing heading makes a failed comparison name that heading
  // instead of showing an empty string.
  start += header.size() + 1;
  std::size_t end = page.find("\n.SH ", start);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

TEST(ManPage, DeployHasItsFlagsExamplesAndExitStatus) {
  const auto pages = docs::pages(commandTree());
  const std::string man = manPage(pageNamed(pages, "kest-container-deploy"), "9.8.7");

  // Compares positions, so the first .TH in the page must be this whole line: the name in
  // capitals, manual section 1, an empty date, then the tool with the version passed in.
  EXPECT_EQ(man.find(".TH \"KEST\\-CONTAINER\\-DEPLOY\" \"1\" \"\" \"kest\\-container 9.8.7\""),
            man.find(".TH"))
      << man;
  EXPECT_EQ(section(man, ".SH NAME"),
            "kest\\-container\\-deploy \\- Build & deploy dự án hiện tại lên Kest Cloud\n");
  EXPECT_EQ(section(man, ".SH SYNOPSIS"), ".nf\n\\fBkest\\-container deploy\\fR [flags]\n.fi\n");
  // Long help, filled; flags with type and default; the root's --output as a global option.
  EXPECT_NE(section(man, ".SH DESCRIPTION").find("Build Docker image tại máy bạn"), std::string::npos);
  const std::string options = section(man, ".SH OPTIONS");
  // Hyphens appear as \- and quotes as \(dq because flag names and defaults go through the roff
  // escaping too.
  EXPECT_NE(options.find(".TP\n\\fB\\-t\\fR, \\fB\\-\\-tag\\fR \\fIstring\\fR\nImage tag\n.br\n"
                         "Mặc định: \\(dqlatest\\(dq\n"),
            std::string::npos)
      << options;
  // A flag without a short form starts directly with its long name, with no comma or gap before
  // it.
  EXPECT_NE(options.find(".TP\n\\fB\\-\\-plan\\fR \\fIstring\\fR\nPlan slug"), std::string::npos) << options;
  // A zero default is not shown.
  EXPECT_NE(options.find("\\fB\\-\\-port\\fR \\fIint\\fR\nContainer port (auto\\-detect)\n.TP"),
            std::string::npos)
      << options;
  EXPECT_NE(options.find("\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nhelp for deploy\n"), std::string::npos)
      << options;
  EXPECT_EQ(section(man, ".SH \"GLOBAL OPTIONS\""),
            ".TP\n\\fB\\-o\\fR, \\fB\\-\\-output\\fR \\fIstring\\fR\nOutput format: table, json\n.br\n"
            "Mặc định: \\(dqtable\\(dq\n.br\nGiá trị: \\fBtable\\fR, \\fBjson\\fR\n");
  EXPECT_NE(section(man, ".SH EXAMPLES").find("\\-i nginx \\-t alpine # deploy Docker Hub image"),
            std::string::npos);
  const std::string exit = section(man, ".SH \"EXIT STATUS\"");
  // Each status is matched with its bold markers, so a digit elsewhere in the text cannot satisfy
  // the check.
  for (const char* status : {"\\fB0\\fR\nThành công", "\\fB1\\fR\nLỗi", "\\fB2\\fR\n",
                             "\\fB4\\fR\nChưa đăng nhập", "\\fBkhác\\fR\nterminal và exec"})
    EXPECT_NE(exit.find(status), std::string::npos) << status << "\n" << exit;
  EXPECT_NE(section(man, ".SH ENVIRONMENT").find("\\fBKEST_TOKEN\\fR"), std::string::npos);
  EXPECT_NE(section(man, ".SH FILES").find("\\fB\\&.kest.yml\\fR"), std::string::npos);
  const std::string seeAlso = section(man, ".SH \"SEE ALSO\"");
  // Position 0 means the parent command comes first in the list, ahead of the other pages.
  EXPECT_EQ(seeAlso.find("\\fBkest\\-container\\fR(1),\n"), 0u) << seeAlso;
  EXPECT_NE(seeAlso.find("\\fBkest\\-container\\-env\\-set\\fR(1)"), std::string::npos);
  // The closing \fR ties the match to the end of the name, so only a reference to the deploy page
  // itself would count.
  EXPECT_EQ(seeAlso.find("kest\\-container\\-deploy\\fR"), std::string::npos)
      << "a page does not name itself";
  EXPECT_EQ(man.find(".SH ALIASES"), std::string::npos) << "deploy has no alias";
}

TEST(ManPage, AliasesAndTheRootListingEveryCommand) {
  const auto pages = docs::pages(commandTree());
  const std::string apps = manPage(pageNamed(pages, "kest-container-apps"), "1.0.0");
  EXPECT_EQ(section(apps, ".SH ALIASES"), "\\fBls\\fR, \\fBlist\\fR\n");

  const std::string root = manPage(pageNamed(pages, "kest-container"), "1.0.0");
  // The root page lists nested commands by their full path, and a group such as domain has its own
  // entry besides those of its subcommands.
  const std::string commands = section(root, ".SH COMMANDS");
  for (const char* path : {"\\fBkest\\-container deploy\\fR\n", "\\fBkest\\-container env set\\fR\n",
                           "\\fBkest\\-container completion zsh\\fR\n", "\\fBkest\\-container domain\\fR\n"})
    EXPECT_NE(commands.find(path), std::string::npos) << path;
  EXPECT_EQ(section(root, ".SH SYNOPSIS"),
            ".nf\n\\fBkest\\-container\\fR [flags]\n\\fBkest\\-container\\fR [command]\n.fi\n");
  // Aligned lines of the long help are kept as they are, the rest filled.
  EXPECT_NE(section(root, ".SH DESCRIPTION")
                .find("Quick start:\n.nf\n  kest\\-container login              Đăng nhập tài khoản\n"),
            std::string::npos)
      << section(root, ".SH DESCRIPTION");
  // A group's page: its use line is "[command]" only, and its subcommands are listed.
  const std::string env = manPage(pageNamed(pages, "kest-container-env"), "1.0.0");
  EXPECT_EQ(section(env, ".SH SYNOPSIS"), ".nf\n\\fBkest\\-container env\\fR [command]\n.fi\n");
  EXPECT_NE(section(env, ".SH COMMANDS").find("\\fBkest\\-container env list\\fR\n"), std::string::npos);
}

TEST(MarkdownPage, DeployPage) {
  const auto pages = docs::pages(commandTree());
  const std::string md = markdownPage(pageNamed(pages, "kest-container-deploy"), "1.2.3");
  // The same page model as in the man test, but usage and examples sit in fenced blocks and
  // defaults in backquotes, so they keep their quotes and brackets unescaped. A description is
  // joined to its default with a full stop, and related pages are linked by page name plus .md.
  for (const char* part : {
           "# kest-container deploy\n\nBuild & deploy dự án hiện tại lên Kest Cloud\n",
           "## Synopsis\n\n```\nkest-container deploy [flags]\n```\n",
           "- `-t`, `--tag` *string*: Image tag. Mặc định: `\"latest\"`\n",
           "## Global options\n\n- `-o`, `--output` *string*: Output format: table, json. Mặc định: "
           "`\"table\"`. "
           "Giá trị: `table`, `json`\n",
           "## Examples\n\n```\n  kest-container deploy                    # auto-detect, build & push\n",
           "## Exit status\n\n- `0`: Thành công\n",
           "- [kest-container-env-set](kest-container-env-set.md)\n",
       })
    EXPECT_NE(md.find(part), std::string::npos) << part << "\n---\n" << md;
}

// A small tree with one hidden command: it runs, but nothing offers it.
struct HiddenTree {
  // Designated initializers have to follow the order in which CommandDefinition declares its
  // fields. The two commands differ in the hidden flag as well as in name and text, and their
  // names share no prefix, so a search for one cannot hit the other.
  HiddenTree() {
    root.use = "tool";
    root.shortHelp = "the tool";
    root.rule = ArgRule::none();
    CommandDefinition shown{.use = "deploy", .shortHelp = "deploys", .action = noop};
    CommandDefinition secret{
        .use = "secretdocs", .shortHelp = "writes pages", .hidden = true, .action = noop};
    root.children = {shown, secret};
  }
  // Fills the action field of both commands; the test looks commands up and never runs them.
  static Outcome noop(Context&, Session&, const Words&) { return Outcome::Ok; }
  CommandDefinition root;
};

TEST(HiddenCommand, RunsButIsOfferedNowhere) {
  HiddenTree tree;
  const CommandDefinition& root = tree.root;
  // Hiding affects listings only: the exact name still resolves.
  EXPECT_EQ(findCommand(root, {"secretdocs"}).path.back()->name(), "secretdocs");

  const std::string help = helpText({&root});
  // Each text is first searched for the visible command, since an empty text would pass the check
  // for the hidden one.
  EXPECT_NE(help.find("deploy"), std::string::npos) << help;
  EXPECT_EQ(help.find("secretdocs"), std::string::npos) << help;
  for (const std::string& script : {bashCompletion(root), zshCompletion(root), fishCompletion(root)}) {
    EXPECT_NE(script.find("deploy"), std::string::npos);
    EXPECT_EQ(script.find("secretdocs"), std::string::npos) << script;
  }
  // One letter short of the real name, a near miss that would normally bring a suggestion.
  EXPECT_TRUE(suggestionsFor(root, "secretdoc").empty());
  const std::vector<std::string> noApps;
  // The return type is spelled out because a lambda would otherwise deduce a plain vector and
  // return a copy. noApps outlives the calls, and being empty it adds no app names to the
  // candidates.
  auto apps = [&]() -> const std::vector<std::string>& { return noApps; };
  // "se" begins secretdocs but not deploy, so the result must be exactly empty.
  EXPECT_EQ(shellCompletions("se", root, apps), std::vector<std::string>{});
  const auto all = shellCompletions("", root, apps);
  EXPECT_NE(std::find(all.begin(), all.end(), "deploy"), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), "secretdocs"), all.end());
  for (const auto& page : docs::pages(root)) EXPECT_EQ(page.name.find("secretdocs"), std::string::npos);
}

TEST(GenDocs, IsHiddenAndNeedsADirectory) {
  EXPECT_EQ(commandTable().helpText(commandTree()).find("gen-docs"), std::string::npos);
  Session session;
  // Only parsing is tested: without --man or --markdown the command is refused before it could
  // run, and with --man it is accepted, but no page is written.
  ParseResult none = parseCommandLine({"gen-docs"}, session);
  EXPECT_EQ(none.kind, ParseResult::Kind::Error);
  EXPECT_EQ(none.error, "at least one of the flags in the group [man markdown] is required");
  // A second Session keeps whatever the failed parse left in the first one out of this parse.
  Session given;
  ParseResult man = parseCommandLine({"gen-docs", "--man", "out"}, given);
  EXPECT_EQ(man.kind, ParseResult::Kind::Run) << man.error;
  EXPECT_EQ(man.path.back()->name(), "gen-docs");
}

}  // namespace
}  // namespace kest
