/*
 * Works out the identity of the next image from a git revision or, without one, from a digest of
 * the project's files. nextImageBuild passes that identity and the clock's time to describeBuild,
 * and describes the build again after a short wait when the tag equals the previous one.
 * projectContentDigest walks the tree under shared limits on files and bytes, then hashes the
 * sorted listing.
 */
#include "commands/build_tag.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "commands/deploy_support.h"
#include "core/context.h"
#include "project/kest_yml.h"
#include "project/project_files.h"
#include "update/sha256.h"
#include "util/directory_walk.h"

namespace kest {
namespace {

constexpr std::size_t kMaxFiles = 20000;
constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

}  // namespace

std::string projectContentDigest(const std::string& dir) {
  const ProjectDir project(dir);
  std::vector<std::pair<std::string, std::string>> files;  // path, digest of the content
  std::size_t bytesLeft = kMaxBytes;
  auto visit = [&](const TreeEntry& met, const bool&) -> std::optional<bool> {
    // .kest.yml changes with every deploy, not with the app.
    if (met.directory.empty() && (met.entry.name() == ".git" || met.entry.name() == kKestYmlFile))
      return std::nullopt;
    const EntryType type = met.entry.type();
    if (type == EntryType::Directory) return true;
    if (type != EntryType::File || files.size() >= kMaxFiles) return std::nullopt;
    // The dash marks content that was not read; it cannot equal a real digest, which is
    // hexadecimal.
    std::string digest = "-";
    if (bytesLeft > 0) {
      if (auto content = project.readListedFile(met.directoryFd, met.entry.name(), bytesLeft)) {
        bytesLeft -= content->size();
        digest = sha256Hex(*content);
      }
    }
    files.emplace_back(std::string(met.path), std::move(digest));
    return std::nullopt;
  };
  if (project.isOpen()) walkTree(project.fd(), true, visit);
  // Sorting frees the digest from the order in which the walk met the files.
  std::sort(files.begin(), files.end());
  std::string listing;
  for (const auto& [path, digest] : files) {
    listing += path;
    // A path cannot contain a NUL, so the boundary between path and digest stays unambiguous.
    listing += '\0';
    listing += digest;
    listing += '\n';
  }
  return sha256Hex(listing);
}

ImageBuild nextImageBuild(Context& ctx, const std::string& previousTag) {
  const std::string dir = projectDir(ctx);
  const std::optional<std::string> revision = gitRevision(ctx, dir);
  const std::string digest = revision ? std::string() : projectContentDigest(dir);
  std::optional<std::string> source;
  if (revision) {
    if (auto remote = gitRemoteUrl(ctx, dir)) source = publicSourceUrl(*remote);
  }
  auto now = ctx.clock.now();
  ImageBuild build = describeBuild(now, revision, digest, source);
  if (build.tag == previousTag) {
    // Up to the next whole second, and at least a little, whatever the clock's fraction.
    const auto intoSecond = now.time_since_epoch() % std::chrono::seconds(1);
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(1) - intoSecond);
    // With 0.4 ms left in the second the cast gives 0, and max raises it to 1 ms.
    ctx.clock.sleepFor(std::max(wait, std::chrono::milliseconds(1)));
    build = describeBuild(ctx.clock.now(), revision, digest, source);
  }
  return build;
}

}  // namespace kest
