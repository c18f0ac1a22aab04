#include "detect/secret_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "console/text.h"
#include "core/ascii.h"
#include "core/secret_forms.h"
#include "project/project_files.h"

namespace kest {
namespace {

constexpr std::size_t kBinaryProbe = 8192;
constexpr std::size_t kRegistryFileLimit = 64 * 1024;
constexpr std::size_t kDatabaseFileLimit = 256 * 1024;
constexpr std::uint64_t kIgnoreFileLimit = 1 << 20;

// The extension after the last dot, lower-cased into `out`; empty when there is none or it
// is too long to be one of the known ones.
std::string_view lowerExtension(std::string_view name, std::array<char, 8>& out) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > out.size()) return {};
  std::size_t n = 0;
  for (char c : name.substr(dot + 1))
    out[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return std::string_view(out.data(), n);
}

bool isBinaryExtension(std::string_view ext) {
  static constexpr std::string_view kBinary[] = {
      "png", "jpg", "jpeg", "gif",   "webp", "ico",   "bmp",  "tif",  "tiff", "avif", "heic",   "psd",
      "mp3", "mp4", "m4a",  "mov",   "avi",  "mkv",   "webm", "wav",  "ogg",  "flac", "woff",   "woff2",
      "ttf", "otf", "eot",  "zip",   "gz",   "tgz",   "bz2",  "xz",   "zst",  "7z",   "rar",    "tar",
      "jar", "war", "ear",  "class", "so",   "dylib", "dll",  "exe",  "o",    "a",    "lib",    "obj",
      "pyc", "pyo", "wasm", "pdf",   "doc",  "docx",  "xls",  "xlsx", "ppt",  "pptx", "sqlite", "sqlite3",
      "db",  "bin", "dat",  "iso",   "dmg",  "node",  "pack", "idx"};
  return std::find(std::begin(kBinary), std::end(kBinary), ext) != std::end(kBinary);
}

bool endsWithLower(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (asciiLower(tail[i]) != suffix[i]) return false;
  }
  return true;
}

// A finding by the name alone; nothing when the name says nothing.
std::optional<SecretKind> kindByName(std::string_view name, std::string_view parentName) {
  if (name == ".env" || (name.starts_with(".env.") && name != ".env.example" && name != ".env.sample"))
    return SecretKind::EnvFile;
  if (name == "id_rsa" || name == "id_ed25519" || name == "id_ecdsa" || name == "id_dsa")
    return SecretKind::SshKey;
  if (name == "credentials.json") return SecretKind::Credentials;
  if (name == "credentials" && parentName == ".aws") return SecretKind::AwsCredentials;
  if (name == "config.json" && parentName == ".docker") return SecretKind::DockerCredentials;
  if (name == "config" && parentName == ".kube") return SecretKind::KubeConfig;
  if (name == ".git-credentials") return SecretKind::GitCredentials;
  if (name == ".netrc") return SecretKind::Netrc;
  if (name == ".htpasswd") return SecretKind::Htpasswd;
  if (name == ".pgpass") return SecretKind::Pgpass;
  if (endsWithLower(name, ".tfstate") || endsWithLower(name, ".tfstate.backup"))
    return SecretKind::TerraformState;
  if (endsWithLower(name, ".tfvars") || endsWithLower(name, ".tfvars.json")) return SecretKind::TerraformVars;
  std::array<char, 8> buffer{};
  std::string_view ext = lowerExtension(name, buffer);
  if (ext == "pem" || ext == "key") return SecretKind::KeyFile;
  if (ext == "p12" || ext == "pfx" || ext == "jks" || ext == "keystore") return SecretKind::KeyStore;
  return std::nullopt;
}

SecretKind kindOfForm(SecretForm form) {
  switch (form) {
    case SecretForm::PrivateKey:
      return SecretKind::PrivateKey;
    case SecretForm::AwsAccessKey:
      return SecretKind::AwsAccessKey;
    case SecretForm::GitHubToken:
      return SecretKind::GitHubToken;
    case SecretForm::SlackToken:
      return SecretKind::SlackToken;
    case SecretForm::GoogleApiKey:
      return SecretKind::GoogleApiKey;
    case SecretForm::GitLabToken:
      return SecretKind::GitLabToken;
    case SecretForm::OpenAIKey:
      return SecretKind::OpenAIKey;
  }
  return SecretKind::PrivateKey;
}

// The whole of a file under `limit` bytes, read through the project reader (never a link
// out of the project, never a FIFO or device); false when it is none or larger.
bool readSmallFile(const ProjectDir& project, const std::string& path, std::uint64_t limit,
                   std::string& out) {
  if (limit == 0) return false;
  auto content = project.readAll(path, static_cast<std::size_t>(limit - 1));
  if (!content) return false;
  out = std::move(*content);
  return true;
}

std::optional<SecretKind> kindByContent(std::string_view text) {
  if (text.substr(0, kBinaryProbe).find('\0') != std::string_view::npos) return std::nullopt;
  if (findPrivateKeyBlock(text)) return SecretKind::PrivateKey;
  if (auto token = findToken(text)) return kindOfForm(token->form);
  return std::nullopt;
}

struct PendingDir {
  std::string path;  // relative; empty for the root
  IgnoreRules::Marks marks;
};

}  // namespace

bool holdsRegistryCredential(std::string_view text) {
  for (std::string_view line : splitLines(text)) {
    std::size_t sep = line.find('=');
    if (sep == std::string_view::npos) sep = line.find(':');  // .pypirc allows "password: x"
    if (sep == std::string_view::npos) continue;
    std::string key;
    for (char c : line.substr(0, sep)) {
      if (c != ' ' && c != '\t') key += asciiLower(c);
    }
    if (key.starts_with("#") || key.starts_with(";")) continue;
    if (!(key.ends_with("_authtoken") || key.ends_with("_auth") || key.ends_with("_password") ||
          key == "password"))
      continue;
    const std::string_view value = trimSpaceView(line.substr(sep + 1));
    if (value.empty() || value.starts_with("${")) continue;  // filled in from the environment
    return true;
  }
  return false;
}

namespace {

// A value of a database configuration, as the text gives it after the key's separator: a
// quoted literal's content, or (outside code) the bare word; nothing for a reference or null.
std::optional<std::string_view> literalValue(std::string_view raw, bool codeFile) {
  std::string_view value = trimSpaceView(raw);
  while (!value.empty() && (value.back() == ',' || value.back() == ';' || value.back() == ')'))
    value = trimSpaceView(value.substr(0, value.size() - 1));
  if (value.empty()) return std::nullopt;
  if (value.front() == '"' || value.front() == '\'') {
    const std::size_t close = value.find(value.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    value = value.substr(1, close - 1);
  } else if (codeFile) {
    return std::nullopt;  // os.environ[...], getenv(...), null: code, not a password
  } else {
    const std::size_t comment = value.find(" #");
    if (comment != std::string_view::npos) value = trimSpaceView(value.substr(0, comment));
    if (value == "~" || value == "null" || value == "NULL" || value == "Null") return std::nullopt;
  }
  if (value.empty() || value.starts_with("${") || value.starts_with("<%") || value.starts_with("%(") ||
      value.starts_with("#{"))
    return std::nullopt;
  return value;
}

bool isPasswordKey(std::string_view raw) {
  std::string key;
  for (char c : raw) {
    if (c != ' ' && c != '\t' && c != '"' && c != '\'') key += asciiLower(c);
  }
  return key.ends_with("password") || key.ends_with("passwd");
}

// A JSON configuration: any member, at any depth, whose key says password and whose value is
// a text that is neither empty nor a reference.
bool jsonHoldsPassword(const nlohmann::json& value, int depth = 0) {
  if (depth > 64) return false;
  if (value.is_array()) {
    for (const auto& item : value) {
      if (jsonHoldsPassword(item, depth + 1)) return true;
    }
  }
  if (!value.is_object()) return false;
  for (const auto& [key, member] : value.items()) {
    if (member.is_string() && isPasswordKey(key)) {
      const std::string& text = member.get_ref<const std::string&>();
      if (!text.empty() && !text.starts_with("${")) return true;
    }
    if (jsonHoldsPassword(member, depth + 1)) return true;
  }
  return false;
}

}  // namespace

bool isDatabaseConfig(std::string_view name, std::string_view parentName) {
  if (parentName == "config" && (name == "database.yml" || name == "database.yaml" || name == "config.json"))
    return true;
  if (name == "wp-config.php" || name == "settings.py" || name == "local_settings.py" ||
      name == "ormconfig.json" || name == "ormconfig.yml" || name == "ormconfig.yaml")
    return true;
  if (name.starts_with("application.") || name.starts_with("application-"))
    return name.ends_with(".properties") || name.ends_with(".yml") || name.ends_with(".yaml");
  return false;
}

bool holdsDatabasePassword(std::string_view text, bool codeFile) {
  if (const auto json = nlohmann::json::parse(text, nullptr, false); !json.is_discarded())
    return jsonHoldsPassword(json);
  for (std::string_view line : splitLines(text)) {
    line = trimSpaceView(line);
    if (line.empty() || line.starts_with("#") || line.starts_with("//") || line.starts_with("*") ||
        line.starts_with("!") || line.starts_with("/*"))
      continue;
    std::string_view key;
    std::string_view rest;
    if (line.starts_with("define")) {  // PHP: define('DB_PASSWORD', 'value');
      const std::size_t open = line.find('(');
      const std::size_t comma = line.find(',', open == std::string_view::npos ? 0 : open);
      if (open == std::string_view::npos || comma == std::string_view::npos) continue;
      key = line.substr(open + 1, comma - open - 1);
      rest = line.substr(comma + 1);
    } else {
      const std::size_t sep = line.find_first_of(":=");
      if (sep == std::string_view::npos) continue;
      key = line.substr(0, sep);
      rest = line.substr(sep + 1);
      if (rest.starts_with(">")) rest.remove_prefix(1);  // PHP's 'password' => 'value'
    }
    if (!isPasswordKey(key)) continue;
    if (literalValue(rest, codeFile)) return true;
  }
  return false;
}

IgnoreRules loadIgnoreRules(const std::string& dir) {
  auto text = ProjectDir(dir).readAll(".dockerignore", kIgnoreFileLimit);
  return text ? IgnoreRules::parse(*text) : IgnoreRules();
}

ScanResult scanBuildContext(const std::string& dir, const IgnoreRules& rules, const ScanBudget& budget) {
  ScanResult result;
  int rootFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return result;
  const ProjectDir project(dir);

  // Breadth first, so the files to read come out nearer the root first.
  std::deque<PendingDir> pending;
  pending.push_back({std::string(), rules.rootMarks()});
  std::vector<std::string> toRead;
  std::vector<std::string> registryFiles;  // .npmrc and .pypirc: read whatever the budget
  std::vector<std::string> databaseFiles;  // likewise
  std::string path;
  while (!pending.empty()) {
    PendingDir current = std::move(pending.front());
    pending.pop_front();
    int fd = current.path.empty()
                 ? ::dup(rootFd)
                 : ::openat(rootFd, current.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      ::close(fd);
      continue;
    }
    const std::string_view parentName = std::string_view(current.path).substr(current.path.rfind('/') + 1);
    const std::size_t prefixLength = current.path.empty() ? 0 : current.path.size() + 1;
    path = current.path;
    if (!path.empty()) path += '/';
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      path.resize(prefixLength);
      path += name;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      const bool excluded = !rules.empty() && rules.excludedIn(current.marks, path);
      if (type == DT_DIR) {
        // The history holds what was deleted since (an old .env): the folder is one finding.
        if (name == ".git" && !excluded) {
          result.findings.push_back({path, SecretKind::GitHistory});
          continue;
        }
        if (!excluded || rules.mayReincludeUnder(path))
          pending.push_back({path, rules.empty() ? current.marks : rules.marksOf(current.marks, path)});
        continue;
      }
      // Links travel as links and other kinds hold no text: only regular files count.
      if (excluded || type != DT_REG) continue;
      if (name == ".npmrc" || name == ".pypirc") {
        registryFiles.push_back(path);
      } else if (isDatabaseConfig(name, parentName)) {
        databaseFiles.push_back(path);
      } else if (auto kind = kindByName(name, parentName)) {
        result.findings.push_back({path, *kind});
      } else {
        std::array<char, 8> buffer{};
        if (isBinaryExtension(lowerExtension(name, buffer))) continue;
        if (toRead.size() < budget.maxFiles) {
          toRead.push_back(path);
        } else {
          result.contentCut = true;
        }
      }
    }
    ::closedir(listing);
  }

  std::string content;
  for (const std::string& file : registryFiles) {
    if (readSmallFile(project, file, kRegistryFileLimit, content) && holdsRegistryCredential(content)) {
      const bool npm = file.ends_with(".npmrc");
      result.findings.push_back({file, npm ? SecretKind::NpmToken : SecretKind::PypiPassword});
    }
  }
  for (const std::string& file : databaseFiles) {
    if (!readSmallFile(project, file, kDatabaseFileLimit, content)) continue;
    const bool code = file.ends_with(".py") || file.ends_with(".php") || file.ends_with(".json");
    if (holdsDatabasePassword(content, code)) {
      result.findings.push_back({file, SecretKind::DatabasePassword});
    } else if (auto kind = kindByContent(content)) {
      result.findings.push_back({file, *kind});
    }
  }
  std::uint64_t bytesRead = 0;
  for (std::size_t i = 0; i < toRead.size(); ++i) {
    if (bytesRead >= budget.maxBytes) {
      result.contentCut = true;
      break;
    }
    if (!readSmallFile(project, toRead[i], budget.maxFileSize, content)) continue;
    bytesRead += content.size();
    ++result.filesRead;
    if (auto kind = kindByContent(content)) result.findings.push_back({toRead[i], *kind});
  }
  ::close(rootFd);
  std::sort(result.findings.begin(), result.findings.end(),
            [](const SecretFinding& a, const SecretFinding& b) { return a.path < b.path; });
  return result;
}

}  // namespace kest
