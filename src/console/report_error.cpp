#include "console/report_error.h"

#include <string>

#include "console/color.h"
#include "core/context.h"

namespace kest {

Outcome reportError(Context& ctx, const Error& error, std::string_view prefix) {
  // The user stopped the call with Ctrl-C: the shell goes back to its prompt without a word.
  if (error.kind == ErrorKind::Interrupted) return Outcome::Failed;
  printLine(ctx, Color::Red, std::string(prefix) + error.message);
  return failureOf(error);
}

Outcome refuseJsonOutput(Context& ctx, std::string_view what) {
  ctx.printErr("Error: " + std::string(what) + " has no JSON output (--output json)\n");
  return Outcome::Failed;
}

}  // namespace kest
