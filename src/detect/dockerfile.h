// Writes a ready-to-build Dockerfile for a detected project from the built-in templates.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "detect/project.h"
#include "project/project_files.h"

namespace kest {

// The name of the template the type uses ("nextjs" for "Next.js"); nothing when it has none.
std::optional<std::string_view> templateNameFor(std::string_view type);

// The Dockerfile text for the project's Type (matched exactly) with its Port filled in where
// the template takes one; the error "unsupported project type: <Type>" when no template fits.
Result<std::string> renderDockerfile(const Project& project);

// Writes renderDockerfile's text to dir + "/Dockerfile" through the project writer: created
// with mode 0644, or replaced whole (its mode kept) when a file is there; a link or special
// file there is refused. Nothing is written for an unsupported type (Failed, with
// renderDockerfile's error) or when the write fails.
WriteStatus generateDockerfile(const Project& project, const std::string& dir);

// Writes `text` as dir + "/Dockerfile" the same way (0644 when new, a replaced file keeps its
// mode, never through a link or into a special file): the one way a Dockerfile is written.
WriteStatus writeDockerfileText(const std::string& dir, std::string_view text);

}  // namespace kest
