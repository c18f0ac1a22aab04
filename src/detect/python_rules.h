// The Python rules of project detection, for a directory with a Python marker file.
#pragma once
#include <string>

#include "detect/marker_files.h"
#include "detect/project.h"

namespace kest {

// The Python stack of the directory; always a project (plain "Python" when no framework fits).
Project detectPythonProject(const std::string& dir);
Project detectPythonProject(MarkerFiles& files);

}  // namespace kest
