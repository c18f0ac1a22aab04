// Resolution of the app a command acts on.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"

namespace kest {

struct Context;

// From the first word (the service's search), else from .kest.yml, else by asking. When it
// returns nothing it has printed why (or the user declined).
std::optional<ContainerApp> getApp(Context& ctx, const std::vector<std::string>& words);

}  // namespace kest
