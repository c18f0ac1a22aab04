#include "detect/dockerfile_port.h"

#include <vector>

#include "console/text.h"
#include "util/parse_int.h"

namespace kest {
namespace {}  // namespace

int exposedPort(std::string_view dockerfile) {
  size_t start = 0;
  while (start <= dockerfile.size()) {
    size_t end = dockerfile.find('\n', start);
    if (end == std::string_view::npos) end = dockerfile.size();
    std::string_view line = dockerfile.substr(start, end - start);
    start = end + 1;

    std::string trimmed = trimSpace(line);
    if (toUpper(trimmed).rfind("EXPOSE", 0) != 0) continue;
    std::vector<std::string> fields = splitFields(trimmed);
    if (fields.size() < 2) continue;
    // The digits at the start ("8080/tcp"); a number too large for an int is no port.
    if (int port = parseLeadingInt<int>(fields[1], Sign::None).value_or(0); port > 0) return port;
  }
  return kDefaultDockerfilePort;
}

}  // namespace kest
