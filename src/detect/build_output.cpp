/*
 * Works out which folder a front-end build writes, from the build script or the tool's own
 * configuration. buildOutputFor picks one reader by stack type; each reader returns a folder,
 * tidied by folderText, or nothing. Whatever was found must then pass isPlainBuildOutput, and
 * otherwise the stack's default folder is used. The readers can therefore stay simple and return
 * odd text, since the last check decides what may leave.
 */
#include "detect/build_output.h"

#include <optional>
#include <vector>

#include "console/text.h"
#include "util/json_decode.h"

namespace kest {
namespace {

using nlohmann::json;

// The folder as a tool's configuration writes it: quotes around it, "./" before and "/" after
// are no part of it.
std::string folderText(std::string_view text) {
  // Quotes go first because they hide the other marks: './out/' becomes ./out/, then out/, then
  // out. The loop for trailing slashes stops at one character, so "/" stays "/" and is later
  // refused by isPlainBuildOutput instead of turning into an empty text.
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  while (text.starts_with("./")) text.remove_prefix(2);
  while (text.size() > 1 && text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

// The value of a command-line option in a script: "--name value" or "--name=value".
std::optional<std::string> optionValue(const std::vector<std::string>& fields,
                                       std::initializer_list<std::string_view> names) {
  // The first field that matches wins. With --outDir, the field --outDir=web matches because '='
  // stands right after the name, while --outDirectory=web does not; a bare --outDir at the end of
  // the script has no value and is passed over.
  for (size_t i = 0; i < fields.size(); ++i) {
    for (std::string_view name : names) {
      if (fields[i] == name && i + 1 < fields.size()) return folderText(fields[i + 1]);
      if (fields[i].size() > name.size() && fields[i].starts_with(name) && fields[i][name.size()] == '=')
        return folderText(std::string_view(fields[i]).substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

// The value of a variable the script sets for its command: "BUILD_PATH=out react-scripts build".
std::optional<std::string> assignedValue(const std::vector<std::string>& fields, std::string_view name) {
  for (const std::string& field : fields) {
    // Every field is examined, not just the leading ones, so "cross-env BUILD_PATH=out
    // react-scripts build" gives out as well. The '=' test keeps BUILD_PATH_X=1 from matching
    // BUILD_PATH.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == '=')
      return folderText(std::string_view(field).substr(name.size() + 1));
  }
  return std::nullopt;
}

std::vector<std::string> buildScriptFields(const PackageManifest& manifest) {
  auto build = manifest.scripts.find("build");
  // No "build" script gives no fields, and the option and variable lookups then find nothing.
  if (build == manifest.scripts.end()) return {};
  return splitFields(build->second);
}

size_t skipBlanks(std::string_view text, size_t pos) {
  while (pos < text.size() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
    ++pos;
  return pos;
}

// The first `outDir: '<folder>'` of a vite configuration (the key may be quoted, the value is a
// plain string literal); anything computed is not read.
std::optional<std::string> viteConfigOutDir(std::string_view config) {
  constexpr std::string_view kKey = "outDir";
  // An occurrence that is not followed by a colon and a quoted text is skipped and the search goes
  // on behind it. For "outDir": 'web' the key's closing quote is stepped over, then the colon and
  // the blank, and the text between the next two matching quotes is web.
  for (size_t at = config.find(kKey); at != std::string_view::npos; at = config.find(kKey, at + 1)) {
    size_t pos = at + kKey.size();
    if (pos < config.size() && (config[pos] == '\'' || config[pos] == '"')) ++pos;
    pos = skipBlanks(config, pos);
    if (pos >= config.size() || config[pos] != ':') continue;
    pos = skipBlanks(config, pos + 1);
    if (pos >= config.size() || (config[pos] != '\'' && config[pos] != '"' && config[pos] != '`')) continue;
    const char quote = config[pos];
    // The literal ends at the same kind of quote that opened it. A template literal holding
    // ${name} is returned as it stands and later refused, since $ is not a plain character.
    const size_t end = config.find(quote, pos + 1);
    if (end == std::string_view::npos) continue;
    return folderText(config.substr(pos + 1, end - pos - 1));
  }
  return std::nullopt;
}

std::optional<std::string> viteOutDir(const PackageManifest& manifest, MarkerFiles& files) {
  // The flag is looked up first because vite lets the command line override its configuration
  // file.
  if (auto flag = optionValue(buildScriptFields(manifest), {"--outDir", "--out-dir"})) return flag;
  for (std::string_view name : {"vite.config.ts", "vite.config.js", "vite.config.mjs", "vite.config.mts",
                                "vite.config.cjs", "vite.config.cts"}) {
    const std::optional<std::string>& config = files.text(name);
    // A missing file, or one without a readable outDir, does not end the search; the next name is
    // tried.
    if (!config) continue;
    if (auto outDir = viteConfigOutDir(*config)) return outDir;
  }
  return std::nullopt;
}

// The build target of the project angular.json builds: its "defaultProject", else the first
// application (projects in name order), else the only project.
const json* angularBuildTarget(const json& workspace) {
  // The returned pointer leads into `workspace`, so the caller must keep that document alive while
  // using it.
  const json* projects = decode::member(workspace, "projects");
  if (projects == nullptr || !projects->is_object()) return nullptr;
  const std::string named = decode::text(workspace, "defaultProject");
  const json* chosen = named.empty() ? nullptr : decode::member(*projects, named);
  // Also reached when "defaultProject" names a project that is not in the list. With a library
  // "lib" and an application "web", the loop passes over lib and picks web; a library is taken
  // only when it is the sole project.
  if (chosen == nullptr) {
    for (const auto& [name, project] : projects->items()) {
      if (decode::text(project, "projectType") == "application" || projects->size() == 1) {
        chosen = &project;
        break;
      }
    }
  }
  if (chosen == nullptr) return nullptr;
  // The same block may be called "architect" or "targets"; the first one present is used.
  const json* targets = decode::member(*chosen, "architect");
  if (targets == nullptr) targets = decode::member(*chosen, "targets");
  return targets == nullptr ? nullptr : decode::member(*targets, "build");
}

// Where Angular's build writes the pages: outputPath, with the "browser" folder the application
// builder (Angular 17 on) puts under it; the object form names that folder itself.
std::optional<std::string> angularOutputPath(MarkerFiles& files) {
  const std::optional<std::string>& text = files.text("angular.json");
  if (!text) return std::nullopt;
  const json workspace = decode::parse(*text);
  const json* build = angularBuildTarget(workspace);
  if (build == nullptr) return std::nullopt;
  const json* options = decode::member(*build, "options");
  const json* outputPath = options == nullptr ? nullptr : decode::member(*options, "outputPath");
  if (outputPath == nullptr) return std::nullopt;
  if (outputPath->is_object()) {
    std::string base = folderText(decode::text(*outputPath, "base"));
    const json* browser = decode::member(*outputPath, "browser");
    // An absent "browser" means the folder "browser", but an empty one means no subfolder: base
    // dist/app gives dist/app/browser in the first case and dist/app in the second.
    std::string pages = browser != nullptr && browser->is_string() ? browser->get<std::string>() : "browser";
    if (base.empty()) return std::nullopt;
    return pages.empty() ? base : base + "/" + folderText(pages);
  }
  if (!outputPath->is_string()) return std::nullopt;
  std::string folder = folderText(outputPath->get<std::string>());
  // The string form says nothing about the subfolder, so the builder's name decides: dist/app with
  // a builder ending in ":application" gives dist/app/browser, and with one ending in ":browser"
  // stays dist/app.
  if (decode::text(*build, "builder").ends_with(":application")) folder += "/browser";
  return folder;
}

}  // namespace

std::string_view defaultBuildOutput(std::string_view type) {
  if (type == "Vite" || type == "Angular") return "dist";
  if (type == "React (CRA)") return "build";
  return "";
}

std::string buildOutputFor(std::string_view type, const PackageManifest& manifest, MarkerFiles& files) {
  std::optional<std::string> named;
  if (type == "Vite") named = viteOutDir(manifest, files);
  if (type == "React (CRA)") named = assignedValue(buildScriptFields(manifest), "BUILD_PATH");
  if (type == "Angular") named = angularOutputPath(files);
  // A folder that fails the check is dropped whole, not repaired: ../out for Vite gives dist.
  if (named && isPlainBuildOutput(*named)) return *named;
  return std::string(defaultBuildOutput(type));
}

bool isPlainBuildOutput(std::string_view folder) {
  if (folder.empty() || folder.size() > 200) return false;
  size_t start = 0;
  // The <= lets the empty part behind a final slash be seen: for "dist/" the second round starts
  // at 5, the text's size, finds an empty part and refuses. A leading slash gives an empty first
  // part, which rules out absolute paths.
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view part = folder.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '_' || c == '-' || c == '@' || c == '+';
      if (!plain) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace kest
