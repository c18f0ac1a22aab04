/*
 * Turns a package.json and a few config file names into one Project. The manifest is parsed once,
 * its two dependency maps are merged, and a chain of tests runs from specific frameworks down to
 * plain Node.js, where the first match returns. Single-page apps take a further step that fills in
 * the build folder.
 */
#include "detect/node_rules.h"

#include <initializer_list>
#include <map>
#include <string_view>

#include "detect/build_output.h"
#include "detect/package_manifest.h"

namespace kest {
namespace {

using Dependencies = std::map<std::string, std::string, std::less<>>;

// Dependencies and devDependencies together; a devDependency wins over a dependency of the
// same name.
Dependencies dependencySet(const PackageManifest& manifest) {
  Dependencies set(manifest.dependencies.begin(), manifest.dependencies.end());
  // Assignment overwrites, so an empty devDependency version also hides a filled one and
  // hasDependency() then reports the package as absent.
  for (const auto& [name, version] : manifest.devDeps) set[name] = version;
  return set;
}

// A package counts only with a version text; an empty version is no dependency.
bool hasDependency(const Dependencies& deps, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    auto it = deps.find(name);
    if (it != deps.end() && !it->second.empty()) return true;
  }
  return false;
}

// The port a server framework's start script suggests.
int startScriptPort(const PackageManifest& manifest) {
  auto start = manifest.scripts.find("start");
  if (start == manifest.scripts.end()) return 3000;
  const std::string& script = start->second;
  // The order of this list decides, not the position in the script: "node a.js 4000 8080" gives
  // 8080. With no match the result is 3000.
  for (int port : {3000, 8080, 4000}) {
    if (script.find(std::to_string(port)) != std::string::npos) return port;
  }
  return 3000;
}

Project nodeProject(std::string type, int port, std::vector<std::string> hints = {}) {
  return Project{std::move(type), "node", "20-alpine", port, std::move(hints)};
}

// A single-page app, with the folder its build writes.
Project spaProject(std::string type, const PackageManifest& manifest, MarkerFiles& files,
                   std::vector<std::string> hints = {}) {
  Project project = nodeProject(std::move(type), 80, std::move(hints));
  // Reads project.type because the type parameter was moved from on the line above.
  project.buildOutput = buildOutputFor(project.type, manifest, files);
  return project;
}

}  // namespace

Project detectNodeProject(const std::string& dir) {
  MarkerFiles files(dir);
  return detectNodeProject(files);
}

Project detectNodeProject(MarkerFiles& files) {
  const std::optional<std::string>& json = files.text("package.json");
  // A missing or unreadable package.json becomes an empty manifest, so the config file tests below
  // still work and the last return is the fallback.
  const PackageManifest manifest = json ? parsePackageManifest(*json) : PackageManifest{};
  const Dependencies deps = dependencySet(manifest);

  if (files.existsAny({"next.config.js", "next.config.mjs", "next.config.ts"}) ||
      hasDependency(deps, {"next"}))
    return nodeProject("Next.js", 3000);
  if (files.existsAny({"nuxt.config.ts", "nuxt.config.js"}) || hasDependency(deps, {"nuxt"}))
    return nodeProject("Nuxt.js", 3000);
  if (hasDependency(deps, {"@remix-run/node", "@remix-run/react"})) return nodeProject("Remix", 3000);
  if (hasDependency(deps, {"@sveltejs/kit"})) return nodeProject("SvelteKit", 3000);
  if (hasDependency(deps, {"astro"})) return nodeProject("Astro", 3000);
  // Must stay below the frameworks above: a SvelteKit project usually lists vite as well, and
  // testing vite first would make it a static site on port 80.
  if (files.existsAny({"vite.config.ts", "vite.config.js"}) || hasDependency(deps, {"vite"}))
    return spaProject("Vite", manifest, files, {"SPA build → Nginx serve"});
  if (files.exists("angular.json") || hasDependency(deps, {"@angular/core"}))
    return spaProject("Angular", manifest, files);
  if (hasDependency(deps, {"react-scripts"})) return spaProject("React (CRA)", manifest, files);
  if (hasDependency(deps, {"express", "fastify", "koa", "hono"}))
    return nodeProject("Node.js", startScriptPort(manifest));
  // Reached only without a known server framework; the script's text is not searched for a port
  // here.
  if (manifest.scripts.count("start") != 0) return nodeProject("Node.js", 3000);
  return nodeProject("Node.js", 3000, {"Không tìm thấy script 'start' trong package.json. Hãy thêm."});
}

}  // namespace kest
