// .dockerignore read and matched as Docker does: which files of a project the build context
// carries. The cases follow Docker's documented semantics and the examples of its manual.
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detect/dockerignore.h"
#include "detect/ignore_rules.h"
#include "detect/project.h"

namespace kest {
namespace {

using Paths = std::set<std::string>;

// The files of `layout` that a build context with these rules carries.
Paths sent(const std::string& dockerignore, const Paths& layout) {
  // Only file paths are asked about, not their parent directories, so a rule that names a
  // directory must itself hold for what lies below it: with node_modules as the rule, excludes()
  // has to answer true for node_modules/a/index.js.
  const IgnoreRules rules = IgnoreRules::parse(dockerignore);
  Paths out;
  for (const std::string& path : layout) {
    if (!rules.excludes(path)) out.insert(path);
  }
  return out;
}

TEST(IgnoreRules, FilesSentFollowDockersRules) {
  const struct {
    std::string what;
    // The raw text of the file, line ends and stray blanks included, since parsing is tested too:
    // "  #hash  \r\n" trims to the pattern #hash, while "#secret.txt" at the very start of its
    // line is a comment. The byte-order mark is a literal of its own because in "\xBFbom" the b
    // would be read as one more hex digit.
    std::string dockerignore;
    // Files only, relative to the project root; a directory exists just as a prefix of some path.
    Paths layout;
    // What is left of the layout. An empty set, as in the byte-order mark row, means that its one
    // file must be excluded.
    Paths expected;
  } cases[] = {
      {"manual: */temp* reaches one level down",
       "*/temp*",
       {"temp.txt", "somedir/temporary.txt", "somedir/temp/x.txt", "a/b/temp.txt", "somedir/other.txt"},
       {"temp.txt", "a/b/temp.txt", "somedir/other.txt"}},
      {"manual: */*/temp* reaches two levels down",
       "*/*/temp*",
       {"somedir/subdir/temporary.txt", "somedir/temp.txt", "temp"},
       {"somedir/temp.txt", "temp"}},
      {"manual: temp? is one character, at the root",
       "temp?",
       {"tempa", "tempb/x", "tempab", "temp", "dir/tempa"},
       {"tempab", "temp", "dir/tempa"}},
      {"manual: **/*.go at any depth, none included",
       "**/*.go",
       {"main.go", "a/b/c.go", "a/go.mod", "a/b/c.gox"},
       {"a/go.mod", "a/b/c.gox"}},
      {"manual: *.md with an exception for README.md (root only)",
       "*.md\n!README.md\n",
       {"README.md", "CHANGES.md", "docs/guide.md"},
       {"README.md", "docs/guide.md"}},
      {"manual: the last matching line wins (exception last)",
       "*.md\nREADME-secret.md\n!README*.md\n",
       {"README-secret.md", "README-public.md", "CHANGES.md"},
       {"README-secret.md", "README-public.md"}},
      {"manual: the last matching line wins (exclusion last)",
       "*.md\n!README*.md\nREADME-secret.md\n",
       {"README-secret.md", "README-public.md", "CHANGES.md"},
       {"README-public.md"}},
      {"a directory pattern takes everything under it, at the root only",
       "node_modules\n",
       {"node_modules/a/index.js", "node_modules/.bin/x", "src/node_modules/y.js", "node_modules.txt"},
       {"src/node_modules/y.js", "node_modules.txt"}},
      {"a leading slash is the root; a trailing slash is cleaned away",
       "/foo\nbar/\n",
       {"foo", "a/foo", "bar/x", "a/bar/x"},
       {"a/foo", "a/bar/x"}},
      {"a backslash makes a wildcard literal",
       "\\*.txt\nq\\?\n",
       {"*.txt", "a.txt", "q?", "qa"},
       {"a.txt", "qa"}},
      {"a file brought back from inside an excluded directory",
       "logs\n!logs/keep.txt\n",
       {"logs/keep.txt", "logs/other.txt", "logs/sub/keep.txt"},
       {"logs/keep.txt"}},
      {"an exception for a directory brings back all of it",
       "*\n!src\n",
       {"src/a.js", "src/deep/b.js", "README.md", "Dockerfile"},
       {"src/a.js", "src/deep/b.js"}},
      {"** between directories matches none or many",
       "a/**/b\n",
       {"a/b", "a/x/b", "a/x/y/b/c", "a/xb", "b"},
       {"a/xb", "b"}},
      {"a final ** takes everything below",
       "docs/**\n",
       {"docs/a.md", "docs/x/y.md", "docsx/a.md"},
       {"docsx/a.md"}},
      {"** alone takes everything", "**\n!Dockerfile\n", {"Dockerfile", "a", "b/c"}, {"Dockerfile"}},
      {"classes and their negation",
       "[a-c].txt\n[^x]y\n",
       {"a.txt", "c.txt", "d.txt", "ay", "xy"},
       {"d.txt", "xy"}},
      {"comments only at the very start; lines trimmed; CRLF; cleaning",
       "#secret.txt\n  #hash  \r\n  spaced.txt  \r\n./x/../cleaned.txt\n\n",
       {"#secret.txt", "#hash", "spaced.txt", "cleaned.txt", "x/cleaned.txt"},
       {"#secret.txt", "x/cleaned.txt"}},
      {"a byte-order mark before the first line is not part of it",
       "\xEF\xBB\xBF"
       "bom.txt\n",
       {"bom.txt"},
       {}},
      {"a lone ! and an unclosed class are left out; the rest still counts",
       "!\n[abc\nkeep-out.txt\n",
       {"keep-out.txt", "[abc", "!"},
       {"[abc", "!"}},
      {"* never crosses a directory", "*.pem\n", {"root.pem", "certs/deep.pem"}, {"certs/deep.pem"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sent(c.dockerignore, c.layout), c.expected) << c.what;
  }
}

// The walker skips an excluded directory unless an exception could bring something back from
// below it; looking inside when it need not only costs time, skipping wrongly loses files.
TEST(IgnoreRules, AnExcludedDirectoryIsEnteredOnlyWhenAnExceptionCouldReachInside) {
  const struct {
    std::string dockerignore;
    // A directory that the first line of the row's rules already excludes, by its own name or
    // through its parent.
    std::string dir;
    bool enter;
  } cases[] = {
      {"node_modules\n", "node_modules", false},
      {"node_modules\n!README.md\n", "node_modules", false},
      {"node_modules\n!.env.example\n", "node_modules", false},
      {"node_modules\n!*.md\n", "node_modules", false},
      {"logs\n!logs/keep.txt\n", "logs", true},
      {"logs\n!logs/*/keep.txt\n", "logs/a", true},
      {"logs\n!logs/keep.txt\n", "logs/a", false},
      {"logs\n!l*/keep.txt\n", "logs", true},
      {"node_modules\n!**/keep.txt\n", "node_modules", true},
      {"a\n!a/b/c\n", "a/b", true},
      {"a\n!a/x/c\n", "a/b", false},
  };
  for (const auto& c : cases) {
    // This asks only about exceptions; that the directory is excluded is given by the rows and not
    // checked here.
    EXPECT_EQ(IgnoreRules::parse(c.dockerignore).mayReincludeUnder(c.dir), c.enter)
        << c.dockerignore << " / " << c.dir;
  }
}

// The decision a walker takes from its directories' marks, the way the build-context scan
// takes it: the marks of each parent in turn, then the entry against the last one's.
bool excludedByWalk(const IgnoreRules& rules, const std::string& path) {
  IgnoreRules::Marks marks = rules.rootMarks();
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
    marks = rules.marksOf(marks, std::string_view(path).substr(0, slash));
  return rules.excludedIn(marks, path);
}

// The words of a text, split at spaces (no pattern or name here has one).
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// The walker's quick decision (literal names looked up, extensions looked up, patterns kept
// per directory) against Docker's rule applied plainly (every pattern against the path and
// each parent), over the files the tool writes and many mixtures of patterns of every shape.
TEST(IgnoreRules, TheWalkersDecisionIsThePlainOne) {
  const std::vector<std::string> patterns = words(
      "node_modules **/node_modules *.md !README.md docs/** **/*.pem !keep.pem a/**/b src/*.js "
      "!src/main.js **/.env **/.env.* !.env.example temp? */temp* [a-c].txt [^x]y \\*.txt ** "
      "!Dockerfile logs !logs/keep.txt *.tfstate.backup **/*.tfvars.json npm-debug.log* "
      "**/build lib/*/index.* **/test/** x*y*z **/a*b.c a/b/c b * !*.go **.js !**/keep* "
      "src/**/*.ts */*/deep !a a/* **/*. ?.pem **/[kK]ey* !src src/a.md **/a/b \\[x\\] lib/** "
      "*.PEM **/*.ts.map !**/*.md .git **/.git b/.env");
  const std::vector<std::string> names = words(
      "node_modules README.md a.md keep.pem x.pem X.PEM b a src main.js util.js .env .env.local "
      ".env.example temp tempa temporary.txt b.txt d.txt ay xy *.txt Dockerfile logs keep.txt "
      "t.tfstate.backup p.tfvars.json npm-debug.log.1 build lib index.ts test xayaz aXb.c c "
      "go.go app.js docs deep name. key.txt Key [x] x a.ts.map m.ts .git keeper");
  std::minstd_rand random(31);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::vector<std::string> paths = names;
  for (const std::string& a : names) {
    for (int i = 0; i < 6; ++i) paths.push_back(a + "/" + pick(names));
  }
  for (int i = 0; i < 400; ++i) {
    std::string path = pick(names);
    const int depth = 2 + static_cast<int>(random() % 3);
    for (int d = 0; d < depth; ++d) path += "/" + pick(names);
    paths.push_back(path);
  }

  std::vector<std::string> files;
  for (const std::string type : {"Node.js", "Next.js", "Python", "Go", ".NET", "Java (Gradle)", "Laravel"})
    files.push_back(dockerignoreFor(Project{type, "", "", 8080, {}}));
  for (int i = 0; i < 300; ++i) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < count; ++k) text += pick(patterns) + "\n";
    files.push_back(text);
  }
  int compared = 0;
  int excluded = 0;
  for (const std::string& text : files) {
    const IgnoreRules rules = IgnoreRules::parse(text);
    for (const std::string& path : paths) {
      const bool plain = rules.excludes(path);
      ASSERT_EQ(excludedByWalk(rules, path), plain) << "path " << path << " with\n" << text;
      ++compared;
      excluded += plain;
    }
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(excluded, compared / 10);
  EXPECT_LT(excluded, compared - compared / 10);
}

TEST(IgnoreRules, CleaningIsGoFilepathClean) {
  // Input and expected result; the work is on the text alone, so the paths need not exist. In
  // a/../../b the first .. cancels a and the second has nothing left to cancel, so it stays: ../b.
  // After a leading slash it is dropped instead: /../a gives /a.
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},       {"a//b/", "a/b"},      {"./a/./b", "a/b"}, {"a/../../b", "../b"},
      {"/../a", "/a"}, {"/a/b/../c", "/a/c"}, {"a/..", "."},      {"///", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << in;
}

}  // namespace
}  // namespace kest
