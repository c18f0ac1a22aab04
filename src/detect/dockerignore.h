// The .dockerignore written beside a Dockerfile the tool generates: secrets and what the
// build makes again stay out of the build context.
#pragma once
#include <string>

#include "core/result.h"
#include "detect/project.h"

namespace kest {

// The file's text for the project's stack: version control, environment files (their
// examples kept), key and credential files at any depth, then what that stack's template
// installs or builds again itself. Never anything a template's COPY needs.
std::string dockerignoreFor(const Project& project);

// Creates dir + "/.dockerignore" (mode 0644) with dockerignoreFor's text when nothing of that
// name is there (a link, even a dangling one, counts as there). True when it was written,
// false when one was there already; an existing file is never touched. A failed write leaves
// no file behind.
Result<bool> writeDockerignore(const Project& project, const std::string& dir);

}  // namespace kest
