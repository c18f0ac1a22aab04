/*
 * Copies three sections of a package.json into string maps, each through textMap(), so a malformed
 * section empties only its own map.
 */
#include "detect/package_manifest.h"

#include "util/json_decode.h"

namespace kest {
namespace {

std::map<std::string, std::string> textMap(const nlohmann::json& manifest, std::string_view key) {
  std::map<std::string, std::string> out;
  const nlohmann::json* member = decode::member(manifest, key);
  if (member == nullptr || !member->is_object()) return out;
  for (const auto& [name, value] : member->items()) {
    // get<std::string>() throws on other types; {"a": "1", "b": 2} yields just a.
    if (value.is_string()) out[name] = value.get<std::string>();
  }
  return out;
}

}  // namespace

PackageManifest parsePackageManifest(std::string_view json) {
  const nlohmann::json manifest = decode::parse(json);
  PackageManifest out;
  out.scripts = textMap(manifest, "scripts");
  out.dependencies = textMap(manifest, "dependencies");
  out.devDeps = textMap(manifest, "devDependencies");
  return out;
}

}  // namespace kest
