// The project file .kest.yml: which app this directory was deployed as.
#pragma once
#include <optional>
#include <string>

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

// Writes .kest.yml in the working directory (0600 when created, an existing file keeps its
// mode) by replacing it whole. Returns false when the write failed; the old file is then
// untouched.
bool saveKestYml(Context& ctx, const std::string& name, const std::string& plan, const std::string& image,
                 const std::string& tag, long long port, const std::string& appID);
std::optional<KestYml> loadKestYml(const Context& ctx);
std::string detectAppName(const Context& ctx);

}  // namespace kest
