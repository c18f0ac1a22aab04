// What makes each build of an app an image of its own: a tag from the build's time and the
// revision it was built from, and the labels that say where the image came from.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kest {

struct Context;

// One build's tag and its labels (docker build --label key=value).
struct ImageBuild {
  std::string tag;  // <yyyymmdd-hhmmss UTC>-<7 hex>; the build is tagged latest too
  std::vector<std::pair<std::string, std::string>> labels;
};

// "yyyymmdd-hhmmss" of the time in UTC.
std::string tagTime(std::chrono::system_clock::time_point time);
// "yyyy-mm-ddThh:mm:ssZ" (RFC 3339, UTC).
std::string createdTime(std::chrono::system_clock::time_point time);

// The commit the project directory is at, "git rev-parse --short=7 HEAD" (7 to 40 hex), or
// nothing when git is missing, the directory is no work tree or the answer is anything else.
// The directory is outside input: its config may name programs for git to run, so git is told
// to run none (no fsmonitor, no hooks, no pager, no optional locks) and is bounded in time.
std::optional<std::string> gitRevision(Context& ctx, const std::string& dir);
// remote.origin.url of the project's repository, as it is written there; nothing without one.
std::optional<std::string> gitRemoteUrl(Context& ctx, const std::string& dir);

// The remote URL as an image may carry it: http(s)://, ssh:// or scp-like user@host:path, any
// user:password@ taken out of the URL forms, and no query or fragment (tokens travel there
// too). Nothing for any other form, or for blanks or control characters in it.
std::optional<std::string> publicSourceUrl(std::string_view remote);

// The build at `time` of `revision` (a git commit) or, without one, of the content whose
// digest is `contentDigest` (hex; its first 7 go into the tag). `source` is the remote URL as
// publicSourceUrl gives it.
ImageBuild describeBuild(std::chrono::system_clock::time_point time,
                         const std::optional<std::string>& revision, std::string_view contentDigest,
                         const std::optional<std::string>& source);

}  // namespace kest
