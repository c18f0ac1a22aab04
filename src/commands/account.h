// What the account commands share: the signed-in user of a configuration, and storing the
// configuration with its failure reported.
#pragma once
#include <string>

#include "api/account.h"
#include "api/client.h"
#include "config/config.h"
#include "core/result.h"

namespace kest {

struct Context;

// The account (GET /user) with the configuration's endpoint and token.
Result<Account> fetchAccount(Context& ctx, const Config& config);

// Writes the configuration; a failure is printed as one red line (with the indentation of
// the lines around it) so that no success is claimed for a change that was not stored. When
// the save replaced a file that could not be used, one yellow line says where the old one is.
bool saveOrReport(Context& ctx, const Config& config, const std::string& indent);

}  // namespace kest
