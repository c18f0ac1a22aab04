// The tag and labels of the image deploy and push are about to build from the working
// directory.
#pragma once
#include <string>

#include "deploy/image_tag.h"

namespace kest {

struct Context;

// The SHA-256 (hex) of the project's regular files: each one's path and the digest of its
// content, in path order, so it changes with any file's name or content and with nothing else.
// Bounded: at most 20000 files and 256 MiB read; a file past the bound counts by its path
// alone, as does one that cannot be read. Links, FIFOs and devices are never opened, and
// .git and .kest.yml are left out.
std::string projectContentDigest(const std::string& dir);

// The build made now (ctx.clock) of the working directory: its git commit when it is a work
// tree, else the digest of its content. A tag equal to `previousTag` (the one .kest.yml
// records: a build in the same second of the same content) waits for the next second, so
// that no two builds share a tag.
ImageBuild nextImageBuild(Context& ctx, const std::string& previousTag);

}  // namespace kest
