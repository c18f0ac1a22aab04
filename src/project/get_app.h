// Resolution of the app a command acts on.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/records.h"

namespace kest {

struct Context;

// The app a command acts on, and the client it was found with: the command makes its own calls
// about the app through that client instead of loading the configuration again.
struct AppTarget {
  ContainerApp app;
  Client client;
};

// From the first word (the service's search), else from .kest.yml, else by asking. When it
// returns nothing it has printed why (or the user declined).
std::optional<AppTarget> getApp(Context& ctx, const std::vector<std::string>& words);

}  // namespace kest
