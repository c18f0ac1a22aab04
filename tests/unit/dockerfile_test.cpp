/*
 * Checks that Dockerfile generation writes the expected text for a project type and refuses
 * unsuitable targets, and that the templates compiled into the program match their source files. A
 * Project and a fresh temporary directory go into generateDockerfile, and the test then looks at
 * what landed on disk or at the error in the returned status. The expected contents are golden
 * files in the source tree, which an environment variable can have rewritten. The last test runs
 * the CMake generator script on difficult texts and reads its output back with a small parser of
 * raw literals.
 */
#include "detect/dockerfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/system_process_runner.h"
#include "detect/embedded_templates.h"
#include "test_files.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

// The macro must expand to a string literal naming the source tree; the golden files, the
// templates and the generator script are all found through it.
const std::string kSourceDir = KEST_SOURCE_DIR;
// Built from kSourceDir, which must stay defined above it: globals in one file are initialised in
// the order they appear.
const std::string kGoldenDir = kSourceDir + "/tests/fixtures/dockerfiles";
const std::string kTemplateDir = kSourceDir + "/src/detect/templates";

using testing::TempDir;

// Returns nullopt when the file cannot be opened and an empty string when it is empty, so a
// comparison can tell the two apart. Binary mode keeps the bytes as they are.
std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Only the exact value "1" turns updating on; unset, empty or "true" leave the comparison active.
bool updatingGoldens() {
  const char* v = std::getenv("KEST_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

// The golden files hold the .NET images under the default host; a build for another host
// expects that host instead.
std::string withConfiguredRegistry(std::string golden) {
  const std::string defaultHost = "mcr.microsoft.com";
  const std::string host(settings::kMicrosoftRegistryHost);
  // The position moves past the inserted host, so the new text is not searched again. With a host
  // such as "mirror.test/mcr.microsoft.com", starting over at the same place would find the
  // default name inside it and never finish.
  for (size_t pos = 0; (pos = golden.find(defaultHost, pos)) != std::string::npos; pos += host.size())
    golden.replace(pos, defaultHost.size(), host);
  return golden;
}

// One row of the golden test: the type and port go into the Project, and the golden name selects
// the file to compare with.
struct GoldenCase {
  std::string type;
  int port;
  std::string golden;  // tests/fixtures/dockerfiles/<golden>.Dockerfile
};

// Every type with a template; those whose detected port varies with two different ports, and
// types that share a template and fill it alike share its golden file.
const std::vector<GoldenCase> kGoldenCases = {
    {"Next.js", 3000, "nextjs"},
    {"Nuxt.js", 3000, "nuxtjs"},
    {"SvelteKit", 3000, "node-ssr"},
    {"Remix", 3000, "node-ssr"},
    {"Astro", 3000, "node-ssr"},
    {"Vite", 80, "vite"},
    {"React (CRA)", 80, "spa-build-cra"},  // each stack's own build folder
    {"Angular", 80, "spa-build-angular"},
    {"Node.js", 3000, "nodejs-3000"},
    {"Node.js", 4000, "nodejs-4000"},
    {"Django", 8000, "django-8000"},
    {"Django", 9100, "django-9100"},
    {"Python", 8000, "python-8000"},
    {"Python", 5050, "python-5050"},
    {"Flask", 5000, "flask-5000"},
    {"Flask", 8080, "flask-8080"},
    {"FastAPI", 8000, "fastapi-8000"},
    {"FastAPI", 9000, "fastapi-9000"},
    {"Streamlit", 8501, "streamlit"},
    {"Gradio", 7860, "gradio"},
    {"Go", 8080, "go"},
    {"Rust", 8080, "rust"},
    {"Java (Maven)", 8080, "java-maven"},
    {"Java (Gradle)", 8080, "java-gradle"},
    {"Laravel", 8000, "laravel"},
    {"PHP", 80, "php"},
    {"Ruby", 3000, "ruby"},
    {".NET", 5000, "dotnet"},
    {"Elixir", 4000, "elixir"},
    {"Static (Nginx)", 80, "static-nginx"},
    {"Docker Compose", 8080, "docker-compose"},
};

// Each type's file, as GenerateDockerfile writes it, equals its golden file byte for byte.
// KEST_UPDATE_GOLDEN=1 rewrites the golden files from the output instead (review the diff).
TEST(GenerateDockerfile, WritesEachTemplateAsItsGoldenFile) {
  for (const GoldenCase& c : kGoldenCases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.port));
    TempDir dir;
    // The two "ignored" texts appear in no golden file comparison by design of the row: only the
    // type and port vary, so a template that picked up either text would fail to match.
    Project project{c.type, "ignored", "ignored", c.port, {}};
    WriteStatus written = generateDockerfile(project, dir.path());
    ASSERT_TRUE(written.ok()) << written.error().detail;
    std::optional<std::string> text = readFile(dir.path() + "/Dockerfile");
    ASSERT_TRUE(text.has_value());

    const std::string goldenPath = kGoldenDir + "/" + c.golden + ".Dockerfile";
    if (updatingGoldens()) {
      // Written exactly as generated, without turning a configured host back into the default one.
      // An update therefore belongs in a build that uses the default host.
      writeFile(goldenPath, *text);
      continue;
    }
    std::optional<std::string> golden = readFile(goldenPath);
    ASSERT_TRUE(golden.has_value()) << goldenPath;
    // Checked before back() is called, which is undefined on an empty string.
    ASSERT_FALSE(golden->empty());
    EXPECT_EQ(golden->back(), '\n');
    EXPECT_EQ(golden->find('\r'), std::string::npos);
    EXPECT_EQ(*text, withConfiguredRegistry(*golden));
  }
}

TEST(GenerateDockerfile, TypesWithoutTemplateWriteNothing) {
  // The type must match exactly: "next.js" and "NODE.JS" differ from known types only in case and
  // "Go " only by a trailing blank, yet all are refused. The directory must stay empty, so no file
  // may be created before the type is known to have a template.
  for (std::string type : {"Dockerfile", "WordPress", "Ruby (Rack)", "next.js", "NODE.JS", "Go ", ""}) {
    SCOPED_TRACE(type);
    TempDir dir;
    WriteStatus written = generateDockerfile(Project{type, "", "", 8080, {}}, dir.path());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().detail, "unsupported project type: " + type);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(GenerateDockerfile, CreatesFileWithMode0644) {
  TempDir dir;
  // The umask belongs to the whole process, so it is put back straight after the call and before
  // the first ASSERT, which could leave the test early.
  const mode_t old = ::umask(0);  // let the requested mode show through unchanged
  WriteStatus written = generateDockerfile(Project{"Go", "", "", 8080, {}}, dir.path());
  ::umask(old);
  ASSERT_TRUE(written.ok()) << written.error().detail;
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() + "/Dockerfile").c_str(), &st), 0);
  // The mask removes the file type bits and keeps the permissions together with the setuid, setgid
  // and sticky bits, so none of those may be set either.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(GenerateDockerfile, OverwritesAndTruncatesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.path() + "/Dockerfile";
  // Far longer than the generated file, so any bytes left behind by a write without truncation
  // would show in the comparison.
  writeFile(path, std::string(10000, 'x') + "\nEXPOSE 1\n");
  WriteStatus written = generateDockerfile(Project{"PHP", "", "", 80, {}}, dir.path());
  ASSERT_TRUE(written.ok()) << written.error().detail;
  EXPECT_EQ(readFile(path), readFile(kGoldenDir + "/php.Dockerfile"));
}

// A link (even a dangling one) or a special file named Dockerfile is refused before anything
// is rendered or written; a file a link pointed at is untouched.
TEST(GenerateDockerfile, RefusesALinkOrASpecialFileInItsPlace) {
  TempDir dir;
  TempDir outside;
  writeFile(outside.path() + "/mine", "FROM mine\n");
  const std::string path = dir.path() + "/Dockerfile";
  using Reason = ProjectWriteError::Reason;
  const struct {
    std::string what;
    std::function<void()> make;
    Reason reason;
  } cases[] = {
      {"a link out", [&] { fs::create_symlink(outside.path() + "/mine", path); }, Reason::Link},
      {"a dangling link", [&] { fs::create_symlink(outside.path() + "/new", path); }, Reason::Link},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, Reason::NotRegularFile},
      {"a directory", [&] { fs::create_directory(path); }, Reason::NotRegularFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes a link itself and not what it points to, so the outside file survives from one case
    // to the next.
    fs::remove_all(path);
    c.make();
    // "Dockerfile" has no template. Getting the link or file type reason for it, and not the
    // unsupported type, proves that the target is examined first.
    for (const std::string type : {"Go", "Dockerfile"}) {
      WriteStatus written = generateDockerfile(Project{type, "", "", 8080, {}}, dir.path());
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error().reason, c.reason);
    }
    EXPECT_EQ(readFile(outside.path() + "/mine"), "FROM mine\n");
    // Opening a dangling link for writing would create its target, so the missing file shows that
    // the link was not followed.
    EXPECT_FALSE(fs::exists(outside.path() + "/new"));
    // The directory holds just the entry made by this case, so a refusal leaves no temporary file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

TEST(GenerateDockerfile, ReportsTheFileSystemError) {
  TempDir dir;
  const std::string missing = dir.path() + "/no-such-dir";
  WriteStatus written = generateDockerfile(Project{"Go", "", "", 8080, {}}, missing);
  ASSERT_FALSE(written.ok());
  // The message joins the operation, the full path and the system's text for the error.
  EXPECT_EQ(written.error().detail, "open " + missing + "/Dockerfile: No such file or directory");
  EXPECT_FALSE(fs::exists(missing));
}

// The compiled-in templates are the template files, byte for byte, and none is missing.
TEST(EmbeddedTemplates, EqualTheTemplateFiles) {
  std::set<std::string> onDisk;
  for (const auto& entry : fs::directory_iterator(kTemplateDir)) {
    if (entry.path().extension() == ".Dockerfile") onDisk.insert(entry.path().stem().string());
  }
  std::set<std::string> embedded;
  for (const EmbeddedTemplate& t : embeddedTemplates()) {
    SCOPED_TRACE(std::string(t.name));
    embedded.insert(std::string(t.name));
    // A template without a file gives nullopt here, which never equals a string, so the check
    // fails instead of comparing with empty text.
    EXPECT_EQ(std::string(t.text), readFile(kTemplateDir + "/" + std::string(t.name) + ".Dockerfile"));
    EXPECT_EQ(t.text.find('\r'), std::string_view::npos);
    EXPECT_TRUE(t.text.ends_with('\n'));
  }
  // Comparing the sets also catches a template file that was never compiled in, which the loop
  // over the embedded ones cannot see.
  EXPECT_EQ(embedded, onDisk);
  // A fixed count, so adding or removing a template means changing this number too.
  EXPECT_EQ(embedded.size(), 22u);
}

// The body of each raw string literal `{"name", R"delim(body)delim"}` in a generated source, read
// the way the compiler reads it: the body ends at the first `)delim"`.
std::map<std::string, std::string> rawLiterals(const std::string& source) {
  // For {"go", R"tpl(X)tpl"} the name is go, the delimiter is the text between R" and the bracket,
  // tpl, and the body is X. The search then resumes after the closing )tpl", so a body containing
  // {" is not taken for a new entry. On malformed input the loop stops and returns what it has,
  // which then fails the caller's comparison.
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while ((pos = source.find("{\"", pos)) != std::string::npos) {
    size_t nameEnd = source.find('"', pos + 2);
    std::string name = source.substr(pos + 2, nameEnd - pos - 2);
    size_t raw = source.find("R\"", nameEnd);
    size_t open = source.find('(', raw);
    if (raw == std::string::npos || open == std::string::npos) break;
    std::string delimiter = source.substr(raw + 2, open - raw - 2);
    size_t close = source.find(")" + delimiter + "\"", open + 1);
    if (close == std::string::npos) break;
    out[name] = source.substr(open + 1, close - open - 1);
    pos = close + delimiter.size() + 2;
  }
  return out;
}

// Texts that would end a naive raw literal early or be mangled by a careless generator.
TEST(EmbeddedTemplates, GeneratorKeepsAwkwardTextIntact) {
  // The first two texts contain closing sequences such as )tpl" and )tpl1", the third holds
  // characters with a meaning in CMake, and the last two check that a missing final line end and
  // an empty file stay as they are.
  const std::map<std::string, std::string> awkward = {
      {"closing", "RUN echo \")tpl\\\" (a) \"b\"\nCMD [\"x\"])\n"},
      {"closing-twice", ")tpl\" and )tpl1\" then )tpl2\"\n"},
      {"cmake-syntax", "ENV A=${HOME} B=@VAR@ C=\"a;b\" D=[[x]] E=[==[y]==] F=\\n\\\\ G=$<X>\n# ;;\n"},
      {"no-final-newline", "EXPOSE 80"},
      {"empty", ""},
  };
  TempDir dir;
  for (const auto& [name, text] : awkward) writeFile(dir.path() + "/" + name + ".Dockerfile", text);
  const std::string output = dir.path() + "/out.cpp";

  SystemProcessRunner runner;
  ProcessSpec spec;
  // CMake needs the -D definitions before -P, or the script does not see them. The cmake program
  // has to be installed where the runner can find it.
  spec.argv = {"cmake", "-DTEMPLATE_DIR=" + dir.path(), "-DOUTPUT=" + output, "-P",
               kSourceDir + "/cmake/embed_templates.cmake"};
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  ProcessResult result = runner.run(spec);
  // A cmake that could not be started is reported apart from a script that failed, whose captured
  // output is shown by the next check.
  ASSERT_TRUE(result.started) << result.startError;
  ASSERT_EQ(result.exitCode, 0) << result.output;

  std::optional<std::string> source = readFile(output);
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(rawLiterals(*source), awkward);
}

}  // namespace
}  // namespace kest
