// The project file reader: any bytes as .kest.yml, read by loadKestYml and detectAppName.
// What was read must survive being written back: the written text reads as the same record,
// and detectAppName finds the same name in it.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "project/kest_yml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const kest::KestYml yml = kest::parseKestYml(text);
  (void)kest::parseAppName(text);

  const std::string written = kest::formatKestYml(yml);
  const kest::KestYml back = kest::parseKestYml(written);
  FUZZ_CHECK(back.name == yml.name);
  FUZZ_CHECK(back.plan == yml.plan);
  FUZZ_CHECK(back.image == yml.image);
  FUZZ_CHECK(back.tag == yml.tag);
  FUZZ_CHECK(back.port == yml.port);
  FUZZ_CHECK(back.appId == yml.appId);
  FUZZ_CHECK(kest::parseAppName(written) == yml.name);
  return 0;
}
