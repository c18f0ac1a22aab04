// The real terminal, environment, clock, process runner and HTTP transport, bundled with a
// Context over them.
#pragma once
#include <memory>

#include "core/context.h"

namespace kest {

struct SystemWorld;

// Deletes the world where its type is complete, so main can own it without seeing it.
struct SystemWorldDeleter {
  void operator()(SystemWorld* world) const;
};
using SystemWorldPtr = std::unique_ptr<SystemWorld, SystemWorldDeleter>;

// Builds the process's Context (colour decided here, once).
SystemWorldPtr makeSystemWorld();
Context& contextOf(SystemWorld& world);

}  // namespace kest
