// The folder a single-page app's build script writes, which the static-site templates copy
// from their build stage into the web server's image.
#pragma once
#include <string>
#include <string_view>

#include "detect/marker_files.h"
#include "detect/package_manifest.h"

namespace kest {

// The folder each tool writes when nothing says otherwise: "dist" for "Vite" and "Angular",
// "build" for "React (CRA)"; empty for a stack that has no such folder.
std::string_view defaultBuildOutput(std::string_view type);

// The folder the project's build writes for the stack `type`: the one its configuration names
// (vite's --outDir in the "build" script or outDir in vite.config.*, react-scripts' BUILD_PATH
// in the "build" script, Angular's outputPath in angular.json) when it is a plain folder,
// else defaultBuildOutput(type).
std::string buildOutputFor(std::string_view type, const PackageManifest& manifest, MarkerFiles& files);

// A folder a Dockerfile's COPY takes as it is and that stays inside the project: relative,
// without "." or ".." or empty parts, of letters, digits and . _ - @ + / only.
bool isPlainBuildOutput(std::string_view folder);

}  // namespace kest
