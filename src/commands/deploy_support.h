// Pieces shared by deploy and push: the project directory and its Dockerfile.
#pragma once
#include <string>

namespace kest {

struct Context;

// The working directory as a path for the detector ("." when it is the process's own).
std::string projectDir(const Context& ctx);
// True when a file (or anything) named Dockerfile is in the working directory.
bool hasDockerfile(const Context& ctx);

}  // namespace kest
