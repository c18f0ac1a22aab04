// The parts of a Node.js package.json that detection reads.
#pragma once
#include <map>
#include <string>
#include <string_view>

namespace kest {

struct PackageManifest {
  std::map<std::string, std::string> scripts;       // "scripts"
  std::map<std::string, std::string> dependencies;  // "dependencies"
  std::map<std::string, std::string> devDeps;       // "devDependencies"
};

// Reads the manifest leniently: text that is not a JSON object gives an empty manifest, a
// member that is not an object is skipped, and so is any entry whose value is not a text.
PackageManifest parsePackageManifest(std::string_view json);

}  // namespace kest
