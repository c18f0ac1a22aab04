// The releases of an app, as releases and rollback read them: its image's tags in the registry
// deploy pushes to, with the push's login.
#pragma once
#include <optional>
#include <vector>

#include "api/registry.h"
#include "core/outcome.h"
#include "project/get_app.h"

namespace kest {

struct Context;

// Newest first; nothing (and no line) when the app's image lives outside that registry; a
// failure after its line (a registry host that is no host, a refused or failed read).
Reported<std::optional<std::vector<RegistryImage>>> appReleases(Context& ctx, const AppTarget& target);

}  // namespace kest
