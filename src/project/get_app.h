// Resolution of the app a command acts on.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "api/apps.h"
#include "api/client.h"
#include "api/records.h"
#include "core/outcome.h"

namespace kest {

struct Context;

// The app a command acts on, and the client it was found with: the command makes its own calls
// about the app through that client instead of loading the configuration again.
struct AppTarget {
  ContainerApp app;
  Client client;
};

// What the command does to the app. The service's search matches parts of names, so a
// command that changes an app acts only on the app it was told exactly (a word, or the
// project file's app_id or name); one that only reads may also take the search's single
// result, the account's only app or the user's pick.
enum class AppAccess { Read, Change };

// From the first word (the service's search: the app whose id, else whose name, is the word),
// else from .kest.yml (GET of its app_id, else the search for its name), else, for a read, the
// account's only app or by asking. When it finds none it has printed why: the outcome says
// whether the app was not found or a call failed (Failed), the user is not signed in or the
// service refused the token (NotLoggedIn), or the user gave no usable choice (Declined).
// The app whose id, else whose name, is exactly `word` (the service's search; a near match is
// none); nothing when the account has no such app, the error of a failed call otherwise.
Result<std::optional<ContainerApp>> findExactApp(Client& client, const std::string& word);
// The app of this id (GET); nothing when the service answers 404 or with another app's record.
Result<std::optional<ContainerApp>> findAppById(Client& client, const std::string& id);

Reported<AppTarget> getApp(Context& ctx, const std::vector<std::string>& words, AppAccess access);

}  // namespace kest
