#include "console/report_error.h"

#include <string>

#include "console/failure_line.h"
#include "core/context.h"

namespace kest {
namespace {

Outcome report(Context& ctx, const Error& error, std::string_view lead, FailureMark mark) {
  // The user stopped the call with Ctrl-C: the shell goes back to its prompt without a word.
  if (error.kind == ErrorKind::Interrupted) return Outcome::Failed;
  ctx.print(failureLine(ctx.color, std::string(lead) + error.message, mark));
  return failureOf(error);
}

}  // namespace

Outcome reportError(Context& ctx, const Error& error, std::string_view lead) {
  return report(ctx, error, lead, FailureMark::Command);
}

Outcome reportChatError(Context& ctx, const Error& error, std::string_view lead) {
  return report(ctx, error, lead, FailureMark::Conversation);
}

Outcome refuseJsonOutput(Context& ctx, std::string_view what) {
  ctx.printErr("Error: " + std::string(what) + " has no JSON output (--output json)\n");
  return Outcome::Failed;
}

}  // namespace kest
