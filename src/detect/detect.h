// Names a project's stack from its marker files, without running any tool or touching the
// network. The rules are tried in a fixed order and the first that matches decides.
#pragma once
#include <optional>
#include <string>

#include "detect/project.h"

namespace kest {

// The project in `dir`, or nothing when no rule recognises it. Never fails: a marker that
// cannot be examined counts as absent. Only the directory itself is listed (at most once) and
// each marker file is read at most once, so a large tree costs no more than a small one.
std::optional<Project> detectProject(const std::string& dir);

}  // namespace kest
