// The port an existing Dockerfile exposes.
#pragma once
#include <string_view>

namespace kest {

// The port used when a Dockerfile exposes none that can be read.
inline constexpr int kDefaultDockerfilePort = 8080;

// The first positive port of an EXPOSE line (keyword in any letter case; only the first port
// of a line counts, read as the digits at the start of the field, so "3000/tcp" gives 3000),
// else kDefaultDockerfilePort.
int exposedPort(std::string_view dockerfile);

}  // namespace kest
