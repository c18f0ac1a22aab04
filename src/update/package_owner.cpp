#include "update/package_owner.h"

#include <algorithm>
#include <chrono>

#include "core/context.h"

namespace kest {

std::optional<std::string> packageFromSearchOutput(std::string_view output) {
  // One line per match; diversion lines ("diversion by x from: /path") are skipped.
  while (!output.empty()) {
    std::string_view line = output.substr(0, output.find('\n'));
    output.remove_prefix(std::min(output.size(), line.size() + 1));
    auto end = line.find(": /");
    if (end == std::string_view::npos) continue;
    std::string_view names = line.substr(0, end);
    // "a, b: /path": the first package; "pkg:amd64": the name without its architecture.
    names = names.substr(0, names.find(','));
    names = names.substr(0, names.find(':'));
    if (!names.empty() && names.find(' ') == std::string_view::npos) return std::string(names);
  }
  return std::nullopt;
}

std::optional<std::string> owningPackage(Context& ctx, const std::string& path) {
  ProcessSpec spec;
  spec.argv = {"dpkg-query", "-S", path};
  spec.output = ProcessSpec::Output::Capture;
  spec.input = ProcessSpec::Input::Null;
  spec.timeLimit = std::chrono::seconds(10);
  auto result = ctx.procs.run(spec);
  if (!result.started || result.exitCode != 0) return std::nullopt;
  return packageFromSearchOutput(result.output);
}

}  // namespace kest
