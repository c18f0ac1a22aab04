// The endpoint handlers. Each gets one call, with the state locked for it, and returns the
// reply; the routing table in mock_service.cpp decides which one runs.
#pragma once
#include "mock_envelope.h"
#include "mock_request.h"
#include "mock_state.h"

namespace kest::mock {

class AppRuntime;

struct Call {
  State& state;
  AppRuntime& runtime;  // what runs the apps
  const MockRequest& request;
  TimePoint now;
  std::string appId;  // the {id} path segment, when the route has one
  Json body;          // the request body (an object; {} when empty)

  // The app of `appId`, moved along to `now` by the runtime; null with `refusal` set (404 or 403) otherwise.
  App* app(MockReply& refusal);
};

using Handler = MockReply (*)(Call&);

// Account, plans, billing and payments (mock_account.cpp).
MockReply getUser(Call& call);
MockReply login(Call& call);
MockReply listPlans(Call& call);
MockReply appBilling(Call& call);
MockReply createPayment(Call& call);

// Apps (mock_apps.cpp).
MockReply listApps(Call& call);
MockReply createApp(Call& call);
MockReply showApp(Call& call);
MockReply updateApp(Call& call);
MockReply deleteApp(Call& call);
MockReply startApp(Call& call);
MockReply stopApp(Call& call);
MockReply restartApp(Call& call);
MockReply scaleApp(Call& call);
MockReply redeployApp(Call& call);
MockReply putEnvVars(Call& call);

// Looking into a running app (mock_app_runtime.cpp).
MockReply appLogs(Call& call);
MockReply appMetrics(Call& call);
MockReply openTerminal(Call& call);
MockReply sslStatus(Call& call);
MockReply renewSsl(Call& call);

// The AI endpoints (mock_ai.cpp).
MockReply analyzeProject(Call& call);
MockReply aiChat(Call& call);

}  // namespace kest::mock
