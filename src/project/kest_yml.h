// The project file .kest.yml: which app this directory was deployed as.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "project/project_files.h"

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

inline constexpr const char* kKestYmlFile = ".kest.yml";

std::string formatKestYml(const KestYml& yml);
// Parses the text of a project file the way loadKestYml reads it.
KestYml parseKestYml(const std::string& content);
// The name as detectAppName finds it in a file's text.
std::string parseAppName(const std::string& content);

// Whether a text can be a value of the file: read back, it is the same text. No control
// character or line separator (a line break would start a line of its own, another key) and
// no white space at either end (the reader trims it).
bool isKestYmlValue(std::string_view value);

// The plain forms of the values written into the file, so that what the service answers can
// become no other text there: an id or a plan slug is 1 to 128 (a plan may be empty) of
// A-Z a-z 0-9 . _ -; a name is what the tool makes of a name (1 to 40 of a-z 0-9 -); an image
// reference 1 to 255 of those and / : @; a tag up to 128 like an id.
bool isPlainId(std::string_view value);
bool isPlainPlan(std::string_view value);
bool isPlainAppName(std::string_view value);
bool isPlainImage(std::string_view value);
bool isPlainTag(std::string_view value);
// The key of the first value not in its plain form; nothing when all are.
std::optional<std::string_view> notPlainKey(const KestYml& yml);

// Writes .kest.yml in the working directory (0600 when created, an existing file keeps its
// mode) by replacing it whole through the project writer: a link or special file there is
// refused, a value not in its plain form is refused (InvalidValue, naming its key); nothing is
// written then, and the old file is untouched.
WriteStatus saveKestYml(Context& ctx, const std::string& name, const std::string& plan,
                        const std::string& image, const std::string& tag, long long port,
                        const std::string& appID);
// The file as the project reader gives it: a link out of the project, a FIFO or a file of more
// than 1 MiB reads as none.
std::optional<KestYml> loadKestYml(const Context& ctx);
std::string detectAppName(const Context& ctx);

}  // namespace kest
