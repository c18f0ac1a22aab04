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
  FUZZ_CHECK(!detected.type.empty());
  FUZZ_CHECK(detected.port == 3000 || detected.port == 8080 || detected.port == 4000 || detected.port == 80);
  return 0;
}
