// The result of project detection: the stack's name, a suggested base image and the port the
// application listens on inside its container.
#pragma once
#include <string>
#include <vector>

namespace kest {

struct Project {
  std::string Type;  // selects the Dockerfile template; one of the names DetectProject gives
  std::string Image;
  std::string Tag;
  int Port = 0;
  std::vector<std::string> Hints;  // advisory notes for the user, in Vietnamese
};

}  // namespace kest
