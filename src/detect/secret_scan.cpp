#include "detect/secret_scan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "console/text.h"
#include "core/ascii.h"
#include "core/secret_forms.h"
#include "project/project_files.h"
#include "util/directory_walk.h"

namespace kest {
namespace {

constexpr std::size_t kBinaryProbe = 8192;
constexpr std::size_t kRegistryFileLimit = 64 * 1024;
constexpr std::size_t kDatabaseFileLimit = 256 * 1024;
constexpr std::uint64_t kIgnoreFileLimit = 1 << 20;

// What a file's extension (its letters lower-cased) says about it.
enum class Extension : unsigned char {
  Unknown,
  Binary,     // images, media, fonts, archives, compiled code, databases: never read
  KeyFile,    // pem, key
  KeyStore,   // p12, pfx, jks, keystore
  Terraform,  // tfstate, backup, tfvars, json: what Terraform's files end with
};

// An extension of up to eight bytes as one number, its first byte lowest; letters lower-cased.
// Names hold no NUL byte, so two extensions are equal exactly when their numbers are.
constexpr std::uint64_t packExtension(std::string_view ext) {
  std::uint64_t key = 0;
  for (std::size_t i = ext.size(); i-- > 0;) {
    const char c = ext[i];
    key = (key << 8) | static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return key;
}

struct KnownExtension {
  std::uint64_t key;
  Extension kind;
};

constexpr std::string_view kBinaryExtensions[] = {
    "png", "jpg", "jpeg", "gif",   "webp", "ico",   "bmp",  "tif",  "tiff", "avif", "heic",   "psd",
    "mp3", "mp4", "m4a",  "mov",   "avi",  "mkv",   "webm", "wav",  "ogg",  "flac", "woff",   "woff2",
    "ttf", "otf", "eot",  "zip",   "gz",   "tgz",   "bz2",  "xz",   "zst",  "7z",   "rar",    "tar",
    "jar", "war", "ear",  "class", "so",   "dylib", "dll",  "exe",  "o",    "a",    "lib",    "obj",
    "pyc", "pyo", "wasm", "pdf",   "doc",  "docx",  "xls",  "xlsx", "ppt",  "pptx", "sqlite", "sqlite3",
    "db",  "bin", "dat",  "iso",   "dmg",  "node",  "pack", "idx"};
constexpr std::pair<std::string_view, Extension> kNamedExtensions[] = {
    {"pem", Extension::KeyFile},       {"key", Extension::KeyFile},      {"p12", Extension::KeyStore},
    {"pfx", Extension::KeyStore},      {"jks", Extension::KeyStore},     {"keystore", Extension::KeyStore},
    {"tfstate", Extension::Terraform}, {"backup", Extension::Terraform}, {"tfvars", Extension::Terraform},
    {"json", Extension::Terraform}};

// The known extensions in a perfect hash: a multiplier, found at compile time, that gives
// each its own slot, so a lookup is one multiplication and one comparison.
constexpr std::size_t kSlotBits = 9;
constexpr std::size_t slotOf(std::uint64_t key, std::uint64_t multiplier) {
  return static_cast<std::size_t>((key * multiplier) >> (64 - kSlotBits));
}

constexpr auto kKnownExtensions = [] {
  std::array<KnownExtension, std::size(kBinaryExtensions) + std::size(kNamedExtensions)> known{};
  std::size_t n = 0;
  for (std::string_view ext : kBinaryExtensions) known[n++] = {packExtension(ext), Extension::Binary};
  for (const auto& [ext, kind] : kNamedExtensions) known[n++] = {packExtension(ext), kind};
  return known;
}();

constexpr std::uint64_t kExtensionMultiplier = [] {
  std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
  for (int attempt = 0; attempt < 100000; ++attempt, multiplier += 0xD6E8FEB86659FD94ull) {  // stays odd
    std::array<bool, std::size_t{1} << kSlotBits> used{};
    bool distinct = true;
    for (const KnownExtension& ext : kKnownExtensions) {
      const std::size_t slot = slotOf(ext.key, multiplier);
      distinct = distinct && !used[slot];
      used[slot] = true;
    }
    if (distinct) return multiplier;
  }
  return std::uint64_t{0};
}();
static_assert(kExtensionMultiplier != 0, "no multiplier gives every known extension a slot of its own");

constexpr auto kExtensionSlots = [] {
  std::array<KnownExtension, std::size_t{1} << kSlotBits> slots{};  // key 0: no extension is empty
  for (const KnownExtension& ext : kKnownExtensions) slots[slotOf(ext.key, kExtensionMultiplier)] = ext;
  return slots;
}();

// The extension after the name's last dot, looked up; Unknown when there is none or it is
// longer than any known one.
Extension extensionOf(std::string_view name, std::size_t dot) {
  if (dot == std::string_view::npos || name.size() - dot - 1 > 8) return Extension::Unknown;
  const std::uint64_t key = packExtension(name.substr(dot + 1));
  const KnownExtension& slot = kExtensionSlots[slotOf(key, kExtensionMultiplier)];
  return slot.key == key ? slot.kind : Extension::Unknown;
}

bool endsWithLower(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (asciiLower(tail[i]) != suffix[i]) return false;
  }
  return true;
}

// A finding by the name alone; nothing when the name says nothing. `dot` is the position of
// the name's last ".", `ext` what its extension says; an extension needs a dot after the
// first byte (".pem" is a name, not an extension).
std::optional<SecretKind> kindByName(std::string_view name, std::string_view parentName, std::size_t dot,
                                     Extension ext) {
  // The names first, by their first letter, so that most names are passed over at one
  // comparison; then what the extension says.
  switch (name.empty() ? '\0' : name.front()) {
    case '.':
      if (name == ".env" || (name.starts_with(".env.") && name != ".env.example" && name != ".env.sample"))
        return SecretKind::EnvFile;
      if (name == ".git-credentials") return SecretKind::GitCredentials;
      if (name == ".netrc") return SecretKind::Netrc;
      if (name == ".htpasswd") return SecretKind::Htpasswd;
      if (name == ".pgpass") return SecretKind::Pgpass;
      break;
    case 'c':
      if (name == "credentials.json") return SecretKind::Credentials;
      if (name == "credentials" && parentName == ".aws") return SecretKind::AwsCredentials;
      if (name == "config.json" && parentName == ".docker") return SecretKind::DockerCredentials;
      if (name == "config" && parentName == ".kube") return SecretKind::KubeConfig;
      break;
    case 'i':
      if (name == "id_rsa" || name == "id_ed25519" || name == "id_ecdsa" || name == "id_dsa")
        return SecretKind::SshKey;
      break;
    default:
      break;
  }
  if (ext == Extension::Terraform) {
    if (endsWithLower(name, ".tfstate") || endsWithLower(name, ".tfstate.backup"))
      return SecretKind::TerraformState;
    if (endsWithLower(name, ".tfvars") || endsWithLower(name, ".tfvars.json"))
      return SecretKind::TerraformVars;
  }
  if (dot == 0) return std::nullopt;
  if (ext == Extension::KeyFile) return SecretKind::KeyFile;
  if (ext == Extension::KeyStore) return SecretKind::KeyStore;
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
  // Reached only for a value outside the enumerators. Without a default case, compilers can warn
  // when a new form is not handled above.
  return SecretKind::PrivateKey;
}

// The whole of a file under `limit` bytes that the walk has just listed as a regular file,
// read through the project reader (never a link, never a FIFO or device); nothing when it is
// none or larger.
std::optional<std::string> readSmallFile(const ProjectDir& project, const TreeEntry& met,
                                         std::uint64_t limit) {
  if (limit == 0) return std::nullopt;
  return project.readListedFile(met.directoryFd, met.entry.name(), static_cast<std::size_t>(limit - 1));
}

std::optional<SecretKind> kindByContent(std::string_view text) {
  // Text shorter than the probe is searched whole, since substr clamps its length. A file gets one
  // kind at most, and a private-key block takes precedence over a token.
  if (text.substr(0, kBinaryProbe).find('\0') != std::string_view::npos) return std::nullopt;
  if (findPrivateKeyBlock(text)) return SecretKind::PrivateKey;
  if (auto token = findToken(text)) return kindOfForm(token->form);
  return std::nullopt;
}

// What the scan keeps of a directory until it lists it.
struct DirectoryState {
  IgnoreRules::Marks marks;
  std::string name;  // its own name ("" for the root): the parent of its entries
};

}  // namespace

bool holdsRegistryCredential(std::string_view text) {
  for (std::string_view line : splitLines(text)) {
    std::size_t sep = line.find('=');
    // "=" is tried first because an .npmrc key may contain a colon: "//host/:_authToken=abc" has
    // to give the key "//host/:_authtoken", not "//host/".
    if (sep == std::string_view::npos) sep = line.find(':');  // .pypirc allows "password: x"
    if (sep == std::string_view::npos) continue;
    std::string key;
    for (char c : line.substr(0, sep)) {
      // Dropping blanks lets "password = x" match the plain key, and makes an indented "# password
      // = x" start with "#" so that the comment test catches it.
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
  // By the first letter, so that most names are passed over at one comparison.
  switch (name.empty() ? '\0' : name.front()) {
    case 'a':
      if (name.starts_with("application.") || name.starts_with("application-"))
        return name.ends_with(".properties") || name.ends_with(".yml") || name.ends_with(".yaml");
      return false;
    case 'c':
      return name == "config.json" && parentName == "config";
    case 'd':
      return (name == "database.yml" || name == "database.yaml") && parentName == "config";
    case 'l':
      return name == "local_settings.py";
    case 'o':
      return name == "ormconfig.json" || name == "ormconfig.yml" || name == "ormconfig.yaml";
    case 's':
      return name == "settings.py";
    case 'w':
      return name == "wp-config.php";
    default:
      return false;
  }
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
  const ProjectDir project(dir);
  if (!project.isOpen()) return result;

  // Breadth first, so the files to read come out nearer the root first. Each file is read as
  // it is met, relative to the directory being listed; the budget takes files in that order.
  std::size_t budgeted = 0;  // files the budget has taken so far
  std::uint64_t bytesRead = 0;
  auto visit = [&](const TreeEntry& met, const DirectoryState& parent) -> std::optional<DirectoryState> {
    const std::string_view name = met.entry.name();
    const EntryType type = met.entry.type();
    const bool excluded = !rules.empty() && rules.excludedIn(parent.marks, met.path);
    if (type == EntryType::Directory) {
      // The history holds what was deleted since (an old .env): the folder is one finding.
      if (name == ".git" && !excluded) {
        result.findings.push_back({std::string(met.path), SecretKind::GitHistory});
        return std::nullopt;
      }
      if (excluded && !rules.mayReincludeUnder(met.path)) return std::nullopt;
      return DirectoryState{rules.empty() ? IgnoreRules::Marks() : rules.marksOf(parent.marks, met.path),
                            std::string(name)};
    }
    // Links travel as links and other kinds hold no text: only regular files count.
    if (excluded || type != EntryType::File) return std::nullopt;
    // .npmrc, .pypirc and database configurations are read whatever the budget.
    if (name == ".npmrc" || name == ".pypirc") {
      auto text = readSmallFile(project, met, kRegistryFileLimit);
      if (text && holdsRegistryCredential(*text))
        result.findings.push_back(
            {std::string(met.path), name == ".npmrc" ? SecretKind::NpmToken : SecretKind::PypiPassword});
      return std::nullopt;
    }
    if (isDatabaseConfig(name, parent.name)) {
      auto text = readSmallFile(project, met, kDatabaseFileLimit);
      if (!text) return std::nullopt;
      const bool code = name.ends_with(".py") || name.ends_with(".php") || name.ends_with(".json");
      if (holdsDatabasePassword(*text, code)) {
        result.findings.push_back({std::string(met.path), SecretKind::DatabasePassword});
      } else if (auto kind = kindByContent(*text)) {
        result.findings.push_back({std::string(met.path), *kind});
      }
      return std::nullopt;
    }
    const std::size_t dot = name.rfind('.');
    const Extension ext = extensionOf(name, dot);
    if (auto kind = kindByName(name, parent.name, dot, ext)) {
      result.findings.push_back({std::string(met.path), *kind});
      return std::nullopt;
    }
    if (ext == Extension::Binary && dot != 0) return std::nullopt;  // not worth reading
    // Once the budget is spent, later files are only counted as left unread.
    if (budgeted >= budget.maxFiles || bytesRead >= budget.maxBytes) {
      result.contentCut = true;
      return std::nullopt;
    }
    ++budgeted;
    auto text = readSmallFile(project, met, budget.maxFileSize);
    if (!text) return std::nullopt;
    bytesRead += text->size();
    ++result.filesRead;
    if (auto kind = kindByContent(*text)) result.findings.push_back({std::string(met.path), *kind});
    return std::nullopt;
  };
  walkTree(project.fd(), DirectoryState{rules.rootMarks(), std::string()}, visit);

  std::sort(result.findings.begin(), result.findings.end(),
            [](const SecretFinding& a, const SecretFinding& b) { return a.path < b.path; });
  return result;
}

}  // namespace kest
