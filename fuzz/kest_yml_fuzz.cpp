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
  FUZZ_CHECK(back.Name == yml.Name);
  FUZZ_CHECK(back.Plan == yml.Plan);
  FUZZ_CHECK(back.Image == yml.Image);
  FUZZ_CHECK(back.Tag == yml.Tag);
  FUZZ_CHECK(back.Port == yml.Port);
  FUZZ_CHECK(back.AppID == yml.AppID);
  FUZZ_CHECK(kest::parseAppName(written) == yml.Name);
  return 0;
}
