// update's two runs with their texts, for options other than the real ones (the tests point
// them at a stand-in for the installed program and a loopback download site).
#pragma once
#include "core/outcome.h"
#include "update/self_update.h"

namespace kest {

struct Context;

// selfUpdate with each step printed as it happens: what `update` (and `update --force`) runs.
Outcome runSelfUpdate(Context& ctx, const SelfUpdateOptions& options);
// rollbackUpdate with each step printed: what `update --rollback` runs.
Outcome runRollback(Context& ctx, const SelfUpdateOptions& options);

}  // namespace kest
