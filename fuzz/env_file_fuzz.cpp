// The .env reader: any bytes as the project's .env. Every pair read is one trimmed line of
// the file, and a file made of the pairs read gives the same pairs back.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "project/env_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto vars = kest::parseEnvFile(text);

  std::string rewritten;
  for (const auto& [key, value] : vars) {
    FUZZ_CHECK(key.find('\n') == std::string::npos);
    FUZZ_CHECK(value.find('\n') == std::string::npos);
    FUZZ_CHECK(key.find('=') == std::string::npos);
    FUZZ_CHECK(text.find(key + "=" + value) != std::string::npos);
    rewritten += key + "=" + value + "\n";
  }
  FUZZ_CHECK(kest::parseEnvFile(rewritten) == vars);
  return 0;
}
