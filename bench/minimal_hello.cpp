// The floor for a C++ command-line program: statically linked, prints one line (the tool's own
// version line, its texts from the build), exits.
#include <cstdio>

#include "core/version.h"

int main() {
  using kest::kBuildArch, kest::kBuildOS, kest::kVersion;
  std::fputs("kest-container v", stdout);
  std::fwrite(kVersion.data(), 1, kVersion.size(), stdout);
  std::fputs(" (", stdout);
  std::fwrite(kBuildOS.data(), 1, kBuildOS.size(), stdout);
  std::fputc('/', stdout);
  std::fwrite(kBuildArch.data(), 1, kBuildArch.size(), stdout);
  std::fputs(")\n", stdout);
  return 0;
}
