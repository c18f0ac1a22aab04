// The result of project detection: the stack's name, a suggested base image and the port the
// application listens on inside its container.
#pragma once
#include <string>
#include <vector>

namespace kest {

struct Project {
  std::string type;  // selects the Dockerfile template; one of the names detectProject gives
  std::string image;
  std::string tag;
  int port = 0;
  std::vector<std::string> hints;  // advisory notes for the user, in Vietnamese
  // The folder the build script writes, which the static-site templates serve ("dist",
  // "build"); empty for other stacks, and then the stack's default is used.
  std::string buildOutput;
};

}  // namespace kest
