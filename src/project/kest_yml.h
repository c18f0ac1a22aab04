// The project file .kest.yml: which app this directory was deployed as.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kest {

struct Context;

struct KestYml {
  std::string name;
  std::string plan;
  std::string image;
  std::string tag;
  long long port = 0;
  std::string appId;
};

inline constexpr const char* KestYmlFile = ".kest.yml";

std::string formatKestYml(const KestYml& yml);
// Parses the text of a project file the way loadKestYml reads it.
KestYml parseKestYml(const std::string& content);
// The name as detectAppName finds it in a file's text.
std::string parseAppName(const std::string& content);

// Whether a text can be a value of the file: read back, it is the same text. No control
// character or line separator (a line break would start a line of its own, another key) and
// no white space at either end (the reader trims it).
bool isKestYmlValue(std::string_view value);

// Writes .kest.yml in the working directory (0600 when created, an existing file keeps its
// mode) by replacing it whole. Returns false when a text is no isKestYmlValue (nothing is
// written) or the write failed; the old file is then untouched.
bool saveKestYml(Context& ctx, const std::string& name, const std::string& plan, const std::string& image,
                 const std::string& tag, long long port, const std::string& appID);
std::optional<KestYml> loadKestYml(const Context& ctx);
std::string detectAppName(const Context& ctx);

}  // namespace kest
