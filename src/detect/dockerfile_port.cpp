#include "detect/dockerfile_port.h"

#include <climits>
#include <vector>

#include "console/text.h"

namespace kest {
namespace {

// The decimal number formed by the digits at the start of the field (0 when there are none).
// A number too large for a port is treated as no port rather than wrapping around.
int leadingNumber(std::string_view field) {
  long long value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return 0;
  }
  return static_cast<int>(value);
}

}  // namespace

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
    if (int port = leadingNumber(fields[1]); port > 0) return port;
  }
  return DefaultDockerfilePort;
}

}  // namespace kest
