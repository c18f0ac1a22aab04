#include "deploy/redeploy.h"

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
  end.end = waitForDeploy(ctx, client, appID, watch.progress);
  return end;
}

}  // namespace kest
