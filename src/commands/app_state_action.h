// The action start, stop and restart share: ask the service to change a running state.
#pragma once
#include <string_view>

#include "core/command_definition.h"

namespace kest {

// POST /container-apps/<id>/<actionWord> for the app of `words`, after "<progressText> <name>...".
// With --output json the document is the app after the request.
// The success line only says the service took the request; nothing waits for the new state.
Outcome actionCmd(Context& ctx, const Words& words, std::string_view progressText,
                  std::string_view actionWord);

}  // namespace kest
