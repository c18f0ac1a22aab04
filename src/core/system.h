// The real terminal, environment, clock and process runner, bundled with a Context over them.
#pragma once
#include <memory>

#include "core/context.h"

namespace kest {

struct SystemWorld;

// Builds the process's Context (colour decided here, once).
std::unique_ptr<SystemWorld> makeSystemWorld();
Context& contextOf(SystemWorld& world);

}  // namespace kest
