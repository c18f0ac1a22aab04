// Writes a ready-to-build Dockerfile for a detected project from the built-in templates.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "detect/project.h"

namespace kest {

// The name of the template the type uses ("nextjs" for "Next.js"); nothing when it has none.
std::optional<std::string_view> templateNameFor(std::string_view type);

// The Dockerfile text for the project's Type (matched exactly) with its Port filled in where
// the template takes one; the error "unsupported project type: <Type>" when no template fits.
Result<std::string> renderDockerfile(const Project& project);

// Writes renderDockerfile's text to dir + "/Dockerfile": created with mode 0644, or truncated
// and overwritten when it exists. Nothing is written for an unsupported type; a failed write
// gives the file system's error (a partly written file may remain).
Status generateDockerfile(const Project& project, const std::string& dir);

}  // namespace kest
