// The package.json reader: any bytes as a Node.js project's manifest, read by the manifest
// parser and by detection. Detection always names a Node.js stack with one of its ports.
#include <cstdint>
#include <string>

#include "detect/node_rules.h"
#include "detect/package_manifest.h"
#include "fuzz_check.h"
#include "fuzz_temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzTempDir project("package-json");
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)kest::parsePackageManifest(text);

  project.write("package.json", text);
  const kest::Project detected = kest::detectNodeProject(project.path);
  FUZZ_CHECK(!detected.Type.empty());
  FUZZ_CHECK(detected.Port == 3000 || detected.Port == 8080 || detected.Port == 4000 || detected.Port == 80);
  return 0;
}
