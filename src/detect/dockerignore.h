// The .dockerignore written beside a Dockerfile the tool generates: secrets and what the
// build makes again stay out of the build context.
#pragma once
#include <string>

#include "detect/project.h"
#include "project/project_files.h"

namespace kest {

// The file's text for the project's stack: version control, environment files (their
// examples kept), key, credential and state files at any depth, then what that stack's template
// installs or builds again itself. Never anything a template's COPY needs.
std::string dockerignoreFor(const Project& project);

// Creates dir + "/.dockerignore" (mode 0644) with dockerignoreFor's text through the project
// writer when nothing of that name is there. True when it was written, false when a file was
// there already (never touched); a link (even a dangling one) or a special file there is
// refused. A failed write leaves no file behind.
ProjectWrite<bool> writeDockerignore(const Project& project, const std::string& dir);

}  // namespace kest
