/*
 * Makes the tag and labels of a docker image from a UTC time, a git commit or content digest, and
 * a remote URL. gitRevision and gitRemoteUrl both go through runGit, which bounds the child
 * process and turns a failure into nothing. The remote comes back as git holds it, so it has to
 * pass through publicSourceUrl first: describeBuild copies its source into a label unchanged.
 */
#include "deploy/image_tag.h"

#include <cctype>
#include <ctime>

#include "console/text.h"
#include "core/context.h"

namespace kest {
namespace {

std::string formatUtc(std::chrono::system_clock::time_point time, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  // strftime returns 0 when the text does not fit, which would give an empty string. The two
  // formats used here need 15 and 20 characters for a four-digit year.
  const std::size_t size = std::strftime(text, sizeof text, format, &utc);
  return std::string(text, size);
}

// git with everything a repository's own config could make it run turned off.
std::optional<std::string> runGit(Context& ctx, const std::string& dir, std::vector<std::string> args) {
  ProcessSpec spec;
  // Options given with -c override the repository's own config, and git takes them only before the
  // subcommand, so args goes last.
  spec.argv = {"git", "--no-optional-locks",
               "-c",  "core.fsmonitor=false",
               "-c",  "core.hooksPath=/dev/null",
               "-c",  "core.pager=cat",
               "-C",  dir};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  spec.timeLimit = std::chrono::seconds(10);
  spec.outputLimit = 4096;
  const ProcessResult result = ctx.procs.run(spec);
  if (!result.started || result.exitCode != 0 || result.timedOut) return std::nullopt;
  // git ends its answer with a newline, which would fail isHex and hasBlankOrControl.
  return trimSpace(result.output);
}

// True for empty text; gitRevision checks the length first.
bool isHex(std::string_view text) {
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool hasBlankOrControl(std::string_view text) {
  for (char c : text) {
    // Without the cast, UTF-8 bytes would be negative where char is signed and would count as
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return true;
  }
  return false;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string tagTime(std::chrono::system_clock::time_point time) { return formatUtc(time, "%Y%m%d-%H%M%S"); }

std::string createdTime(std::chrono::system_clock::time_point time) {
  return formatUtc(time, "%Y-%m-%dT%H:%M:%SZ");
}

std::optional<std::string> gitRevision(Context& ctx, const std::string& dir) {
  auto sha = runGit(ctx, dir, {"rev-parse", "--short=7", "HEAD"});
  // 7 is a minimum: git gives more digits when 7 are ambiguous.
  if (!sha || sha->size() < 7 || sha->size() > 40 || !isHex(*sha)) return std::nullopt;
  return toLower(*sha);
}

std::optional<std::string> gitRemoteUrl(Context& ctx, const std::string& dir) {
  auto url = runGit(ctx, dir, {"config", "--get", "remote.origin.url"});
  if (!url || url->empty()) return std::nullopt;
  return url;
}

std::optional<std::string> publicSourceUrl(std::string_view remote) {
  if (remote.empty() || remote.size() > 2048 || hasBlankOrControl(remote)) return std::nullopt;
  std::string_view url = remote.substr(0, remote.find_first_of("?#"));
  for (std::string_view scheme : {"https://", "http://", "ssh://"}) {
    if (!startsWith(url, scheme)) continue;
    std::string_view rest = url.substr(scheme.size());
    const std::string_view authority = rest.substr(0, rest.find('/'));
    // The last '@' ends the user part: a password may hold '@' of its own.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (rest.empty() || rest.front() == '/' || rest.front() == ':') return std::nullopt;
    return std::string(scheme) + std::string(rest);
  }
  // scp-like user@host:path, the form ssh remotes are usually written in; a ':' before the
  // '@' would be a password.
  const auto at = url.find('@');
  const auto colon = url.find(':');
  // In "git@host:team/app" the '@' is at 3 and the first ':' at 8. A ':' below at + 2 leaves no
  // host or stands before the '@'. With no '/' at all, find gives npos, which is never below
  // colon.
  if (at == std::string_view::npos || at == 0 || colon == std::string_view::npos || colon < at + 2 ||
      colon + 1 >= url.size() || url.find('/') < colon)
    return std::nullopt;
  for (char c : url.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != '@')
      return std::nullopt;
  // The loop above lets '@' through, so a second one before the ':' is caught here.
  if (url.substr(at + 1, colon - at - 1).find('@') != std::string_view::npos) return std::nullopt;
  return std::string(url);
}

ImageBuild describeBuild(std::chrono::system_clock::time_point time,
                         const std::optional<std::string>& revision, std::string_view contentDigest,
                         const std::optional<std::string>& source) {
  ImageBuild build;
  // A longer revision is cut to 7 for the tag, while its label keeps every digit.
  const std::string id = revision ? revision->substr(0, 7) : std::string(contentDigest.substr(0, 7));
  // Gives for example "20240102-030405-abc1234". The time has whole seconds, so two builds of one
  // revision within the same second share a tag.
  build.tag = tagTime(time) + "-" + id;
  if (revision) build.labels.emplace_back("org.opencontainers.image.revision", *revision);
  build.labels.emplace_back("org.opencontainers.image.created", createdTime(time));
  if (source) build.labels.emplace_back("org.opencontainers.image.source", *source);
  return build;
}

}  // namespace kest
