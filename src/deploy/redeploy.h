// A redeploy of an existing app and the wait for it: the one sequence push uses (and a
// deploy that updates an app, and a rollback). It prints nothing: the caller shows what
// happened in its own words.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "api/apps.h"
#include "core/result.h"
#include "deploy/monitor.h"

namespace kest {

struct Context;

// How the caller waits and what it shows while it goes.
struct RedeployWatch {
  // How long the wait lasts (--wait-timeout).
  std::chrono::milliseconds limit = kDefaultDeployWait;
  // Return once the service accepted the redeploy, without waiting (--detach).
  bool detach = false;
  // The redeploy request has been answered, well or not (a spinner stops here).
  std::function<void()> answered;
  // The service took the request, before the wait (a command records what it deployed here,
  // so that an interrupted wait leaves it written down).
  std::function<void()> accepted;
  // Each look of the wait at a state that is neither running nor failed.
  DeployProgress progress;
};

// How a redeploy went.
struct RedeployEnd {
  // The service refused or never answered the request: nothing was waited for.
  std::optional<Error> refused;
  // Otherwise how the wait ended: the final app, running, failed or timed out, the logs.
  // Detached, the app as the redeploy's reply left it (only its id when the reply names none).
  DeployEnd end;
  // The request was accepted and not waited for.
  bool detached = false;

  Outcome outcome() const { return refused ? failureOf(*refused) : end.outcome(); }
};

// POST /container-apps/<id>/deploy with `image` (or the image the app has), then the wait
// (waitForDeploy) when the request went through and the caller does not detach.
RedeployEnd redeployAndWait(Context& ctx, Client& client, const std::string& appID,
                            const std::optional<ImageRef>& image, const RedeployWatch& watch);

}  // namespace kest
