// Whether deploy creates a new app or updates one the account has: from --app, --create,
// .kest.yml's app_id, or an app of the same name (asked on a terminal).
#pragma once
#include <optional>
#include <string>

#include "api/records.h"
#include "core/outcome.h"

namespace kest {

struct Context;
class Client;

struct DeployRequest {
  std::string appWord;     // --app: an app's exact name or id, or the name of the one to create
  bool create = false;     // --create: a new app whatever the account has
  std::string name;        // the name a new app gets (-n, else the directory's)
  bool nameGiven = false;  // -n was given
};

struct DeployTarget {
  std::optional<ContainerApp> existing;  // the app to update; nothing: create one
  std::string name;                      // the new app's name
};

// The app deploy acts on, with the first line that says which ("Tạo app mới" / "Cập nhật app
// có sẵn: <name>"); otherwise the outcome after its line: a failed lookup, a same-name app
// without a terminal (Failed) or not confirmed (Declined), an --app name no app could have, a
// -n that names another app than .kest.yml's (Failed: neither is guessed).
Reported<DeployTarget> chooseDeployTarget(Context& ctx, Client& client, const DeployRequest& request);

}  // namespace kest
