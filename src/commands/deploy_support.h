// Pieces shared by deploy, push and analyze: the project directory, its Dockerfile and
// .dockerignore, written only through the project writer.
#pragma once
#include <string>
#include <string_view>

#include "core/outcome.h"
#include "project/project_files.h"

namespace kest {

struct Context;
struct Project;

// The working directory as a path for the detector ("." when it is the process's own).
std::string projectDir(const Context& ctx);
// True when the working directory holds a Dockerfile the project reader reads: a regular file,
// or a link to one inside the project. Anything else of that name (a link out of the project,
// a dangling link, a FIFO) is no Dockerfile, and writing one in its place is refused.
bool hasDockerfile(const Context& ctx);
// Whether the file may be written into the project: false, after its red line ("  ✕ <name> là
// liên kết ..."), when a link or special file is in its place.
bool mayWriteProjectFile(Context& ctx, std::string_view name);
// Beside a Dockerfile the tool just wrote: writes the project's .dockerignore when there is
// none, with one line saying so. A failed write is a warning and the build goes on (Ok); a link
// or special file in its place is the red line of the refusal (Failed).
Outcome ensureDockerignore(Context& ctx, const Project& project);
// Writes the AI's Dockerfile (the text and one line feed) through the project writer: 0644 for
// a new file, a replaced one keeps its mode; readers never see a half-written file.
WriteStatus writeAIDockerfile(Context& ctx, const std::string& dockerfile);

}  // namespace kest
