/*
 * Settles whether a command prints JSON or a table, looking at the flag first and the
 * configuration second.
 */
#include "cli/output_mode.h"

#include "config/config.h"
#include "core/session.h"
#include "util/quote.h"

namespace kest {

// constinit: the flags are constant data (core/flags.h); the build checks it here.
constinit const Flag<std::string> outputFlag{
    "output", 'o', "Output format: table, json", "table", {"table", "json"}};

Result<bool> jsonOutputWanted(const Session& session, const Environment& env) {
  // Asks whether the flag was given because its default is "table": reading the value alone would
  // never let the configuration count.
  if (session.flags.given(outputFlag)) {
    const std::string& format = session.flags.get(outputFlag);
    if (format == "json") return true;
    if (format == "table") return false;
    return Error{"invalid argument " + goQuote(format) + " for \"-o, --output\" flag: must be table or json"};
  }
  auto config = loadConfig(env);
  if (!config) return false;
  const std::string& format = config->outputFormat;
  if (format == "json") return true;
  if (format == "table" || format.empty()) return false;
  // The path only names the file in the message; a plain file name stands in when it cannot be
  // determined.
  auto path = configPath(env);
  return Error{"invalid config: " + (path ? *path : std::string("config.json")) +
               ": output_format must be table or json, not " + goQuote(format)};
}

}  // namespace kest
