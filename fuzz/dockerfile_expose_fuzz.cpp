// The EXPOSE reader of an existing Dockerfile: any bytes as the file. The port is always
// positive, and a port other than the default is one the text spells out.
#include <cstdint>
#include <string>
#include <string_view>

#include "detect/dockerfile_port.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int port = kest::exposedPort(text);
  FUZZ_CHECK(port > 0);
  if (port != kest::kDefaultDockerfilePort)
    FUZZ_CHECK(text.find(std::to_string(port)) != std::string_view::npos);
  return 0;
}
