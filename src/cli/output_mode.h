// --output (-o): table, the default, or json; the configuration's output_format stands in for
// the flag when the command line does not give it.
#pragma once
#include "core/flags.h"
#include "core/result.h"

namespace kest {

class Environment;
struct Session;

// The root's persistent flag, accepted after every command.
extern const Flag<std::string> outputFlag;

// Whether the command asks for the JSON document. The flag wins; without it the configuration's
// output_format counts (a configuration that cannot be read is left to the command, which
// reports it if it needs the file). An unknown value is an error naming the two formats.
Result<bool> jsonOutputWanted(const Session& session, const Environment& env);

}  // namespace kest
