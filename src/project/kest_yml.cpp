#include "project/kest_yml.h"

#include <string_view>

#include "console/text.h"
#include "core/context.h"
#include "util/parse_int.h"
#include "util/utf8.h"

namespace kest {
namespace {

// Calls `fn` with each line of the text split at line feeds (a last line without one too).
template <class Fn>
void forEachLine(std::string_view content, Fn fn) {
  size_t start = 0;
  while (start <= content.size()) {
    size_t nl = content.find('\n', start);
    if (nl == std::string_view::npos) {
      fn(content.substr(start));
      return;
    }
    fn(content.substr(start, nl - start));
    start = nl + 1;
  }
}

// An optional sign and the digits that follow it at the start of the value; anything after
// them is ignored. Nothing when the value does not begin with a number or overflows.
std::optional<long long> leadingInteger(std::string_view value) { return parseLeadingInt<long long>(value); }

}  // namespace

std::string formatKestYml(const KestYml& yml) {
  std::string out = "# Kest Container config\n";
  out += "name: " + yml.name + "\n";
  out += "plan: " + yml.plan + "\n";
  out += "image: " + yml.image + "\n";
  out += "tag: " + yml.tag + "\n";
  out += "port: " + std::to_string(yml.port) + "\n";
  out += "app_id: " + yml.appId + "\n";
  return out;
}

KestYml parseKestYml(const std::string& content) {
  KestYml yml;
  forEachLine(content, [&](std::string_view raw) {
    std::string line = trimSpace(raw);
    if (line.empty() || line[0] == '#') return;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    std::string key = trimSpace(std::string_view(line).substr(0, colon));
    std::string value = trimSpace(std::string_view(line).substr(colon + 1));
    if (key == "name") {
      yml.name = value;
    } else if (key == "plan") {
      yml.plan = value;
    } else if (key == "image") {
      yml.image = value;
    } else if (key == "tag") {
      yml.tag = value;
    } else if (key == "port") {
      if (auto port = leadingInteger(value)) yml.port = *port;
    } else if (key == "app_id") {
      yml.appId = value;
    }
  });
  return yml;
}

std::string parseAppName(const std::string& content) {
  std::string name;
  bool found = false;
  forEachLine(content, [&](std::string_view line) {
    if (found || !line.starts_with("name:")) return;
    found = true;
    name = trimSpace(line.substr(5));
  });
  return name;
}

bool isKestYmlValue(std::string_view value) {
  if (trimSpaceView(value).size() != value.size()) return false;
  for (size_t pos = 0; pos < value.size();) {
    const Rune rune = decodeRune(value, pos);
    pos += rune.size;
    if (!rune.valid) continue;  // a stray byte is kept as it is, and read back as it is
    const char32_t c = rune.value;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029) return false;
  }
  return true;
}

namespace {

constexpr std::size_t kKestYmlLimit = 1 << 20;

bool isIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

template <class Allowed>
bool allOf(std::string_view value, std::size_t least, std::size_t most, Allowed allowed) {
  if (value.size() < least || value.size() > most) return false;
  for (char c : value) {
    if (!allowed(c)) return false;
  }
  return true;
}

}  // namespace

bool isPlainId(std::string_view value) { return allOf(value, 1, 128, isIdChar); }
bool isPlainPlan(std::string_view value) { return allOf(value, 0, 128, isIdChar); }
bool isPlainTag(std::string_view value) { return allOf(value, 0, 128, isIdChar); }

bool isPlainAppName(std::string_view value) {
  return allOf(value, 1, 40,
               [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool isPlainImage(std::string_view value) {
  return allOf(value, 1, 255, [](char c) { return isIdChar(c) || c == '/' || c == ':' || c == '@'; });
}

std::optional<std::string_view> notPlainKey(const KestYml& yml) {
  if (!isPlainAppName(yml.name)) return "name";
  if (!isPlainPlan(yml.plan)) return "plan";
  if (!isPlainImage(yml.image)) return "image";
  if (!isPlainTag(yml.tag)) return "tag";
  if (!isPlainId(yml.appId)) return "app_id";
  return std::nullopt;
}

WriteStatus saveKestYml(Context& ctx, const std::string& name, const std::string& plan,
                        const std::string& image, const std::string& tag, long long port,
                        const std::string& appID) {
  const KestYml yml{name, plan, image, tag, port, appID};
  if (auto key = notPlainKey(yml))
    return ProjectWriteError{ProjectWriteError::Reason::InvalidValue, kKestYmlFile, std::string(*key)};
  // Replaced, never rewritten in place: a write that fails half-way (a full disk) must not
  // leave a cut-off name that push would then resolve to another app.
  return replaceProjectFile(ProjectDir(ctx.path(".")), kKestYmlFile, formatKestYml(yml), 0600);
}

std::optional<KestYml> loadKestYml(const Context& ctx) {
  auto content = ProjectDir(ctx.path(".")).readAll(kKestYmlFile, kKestYmlLimit);
  if (!content) return std::nullopt;
  return parseKestYml(*content);
}

std::string detectAppName(const Context& ctx) {
  auto content = ProjectDir(ctx.path(".")).readAll(kKestYmlFile, kKestYmlLimit);
  if (!content) return {};
  return parseAppName(*content);
}

}  // namespace kest
