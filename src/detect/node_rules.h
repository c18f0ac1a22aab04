// The Node.js rules of project detection, for a directory that holds a package.json.
#pragma once
#include <string>

#include "detect/marker_files.h"
#include "detect/project.h"

namespace kest {

// The Node.js stack of the directory; always a project (plain "Node.js" when no framework fits).
Project detectNodeProject(const std::string& dir);
Project detectNodeProject(MarkerFiles& files);

}  // namespace kest
