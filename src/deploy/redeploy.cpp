/*
 * Sends the redeploy request and, unless the caller detaches, hands over to waitForDeploy. The
 * callbacks run in a fixed order: answered, accepted, then progress.
 */
#include "deploy/redeploy.h"

#include "api/records.h"

namespace kest {

RedeployEnd redeployAndWait(Context& ctx, Client& client, const std::string& appID,
                            const std::optional<ImageRef>& image, const RedeployWatch& watch) {
  auto redeployed = redeployApp(client, appID, image);
  if (watch.answered) watch.answered();
  RedeployEnd end;
  if (!redeployed) {
    end.refused = redeployed.error();
    end.end.app.id = appID;
    return end;
  }
  if (watch.accepted) watch.accepted();
  if (watch.detach) {
    // The inner result keeps its default, Running, so outcome() is Ok although no state was looked
    // at.
    end.detached = true;
    // A reply that names no app (an empty object) leaves only the id.
    if (auto app = decodeContainerApp(redeployed->data); app && !app->id.empty()) end.end.app = *app;
    if (end.end.app.id.empty()) end.end.app.id = appID;
    return end;
  }
  end.end = waitForDeploy(ctx, client, appID, watch.progress, watch.limit);
  return end;
}

}  // namespace kest
