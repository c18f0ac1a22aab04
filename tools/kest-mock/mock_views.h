// The records as the service shows them in JSON.
#pragma once
#include "mock_envelope.h"
#include "mock_state.h"

namespace kest::mock {

Json planJson(const Plan& plan);
Json appJson(const App& app, const State& state, TimePoint now);
Json sslJson(const App& app, const State& state, TimePoint now);

}  // namespace kest::mock
