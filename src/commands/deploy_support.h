// Pieces shared by deploy and push: the project directory, its Dockerfile and .dockerignore.
#pragma once
#include <string>

namespace kest {

struct Context;
struct Project;

// The working directory as a path for the detector ("." when it is the process's own).
std::string projectDir(const Context& ctx);
// True when a file (or anything) named Dockerfile is in the working directory.
bool hasDockerfile(const Context& ctx);
// Beside a Dockerfile the tool just wrote: writes the project's .dockerignore when there is
// none, with one line saying so. A failed write is a warning; the build goes on.
void ensureDockerignore(Context& ctx, const Project& project);

}  // namespace kest
