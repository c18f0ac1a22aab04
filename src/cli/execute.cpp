#include "cli/execute.h"

#include <exception>

#include "cli/help.h"
#include "cli/parse.h"
#include "console/color.h"
#include "core/context.h"

namespace kest {

int execute(Context& ctx, Session& session, const std::vector<std::string>& args) {
  ParseResult parsed = parseCommandLine(args, session);
  switch (parsed.kind) {
    case ParseResult::Kind::Help:
      ctx.print(helpText(parsed.path));
      return 0;
    case ParseResult::Kind::Error:
      ctx.printErr("Error: " + parsed.error + "\n");
      if (parsed.unknownCommand) {
        ctx.printErr("Run '" + pathText(parsed.path) + " --help' for usage.\n");
      } else {
        ctx.printErr(usageText(parsed.path) + "\n");
      }
      ctx.printErr(parsed.error + "\n");
      return 1;
    case ParseResult::Kind::Run:
      break;
  }
  // Actions print their own failures; this guard only keeps an unforeseen exception from
  // ending the process with a crash.
  try {
    parsed.path.back()->action(ctx, session, parsed.words);
  } catch (const std::exception& e) {
    printLine(ctx, Color::Red, std::string("  ✕ ") + e.what());
  }
  return 0;
}

}  // namespace kest
