#include "cli/execute.h"

#include <exception>

#include "cli/help.h"
#include "cli/output_mode.h"
#include "cli/parse.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "core/context.h"
#include "core/session.h"

namespace kest {
namespace {

// A refused command line: the error, the usage (or the --help hint), the error again.
int refuseLine(Context& ctx, const CommandPath& path, const std::string& error, bool unknownCommand) {
  ctx.printErr("Error: " + error + "\n");
  if (unknownCommand) {
    ctx.printErr("Run '" + pathText(path) + " --help' for usage.\n");
  } else {
    ctx.printErr(usageText(path) + "\n");
  }
  ctx.printErr(error + "\n");
  return 1;
}

// Actions print their own failures; this guard only keeps an unforeseen exception from
// ending the process with a crash.
Outcome runGuarded(Context& ctx, Session& session, const ParseResult& parsed) {
  try {
    return parsed.path.back()->action(ctx, session, parsed.words);
  } catch (const std::exception& e) {
    printFailure(ctx, std::string("  ") + e.what());
    return Outcome::Failed;
  }
}

// The action, in JSON mode when it is asked for: standard output is then kept for the document.
Outcome runAction(Context& ctx, Session& session, const ParseResult& parsed, bool json) {
  if (!json) return runGuarded(ctx, session, parsed);
  DocumentModeTerminal documentTerm(ctx.term);
  Context documentCtx{documentTerm, ctx.env, ctx.clock, ctx.procs};
  documentCtx.cwd = ctx.cwd;
  documentCtx.http = ctx.http;
  documentCtx.jsonOutput = true;
  documentCtx.documentOut = &ctx.term;
  return runGuarded(documentCtx, session, parsed);
}

}  // namespace

int execute(Context& ctx, Session& session, const std::vector<std::string>& args) {
  ParseResult parsed = parseCommandLine(args, session);
  int status = 0;
  switch (parsed.kind) {
    case ParseResult::Kind::Help:
      ctx.print(helpText(parsed.path));
      break;
    case ParseResult::Kind::Error:
      return refuseLine(ctx, parsed.path, parsed.error, parsed.unknownCommand);
    case ParseResult::Kind::Run: {
      auto json = jsonOutputWanted(session, ctx.env);
      if (!json) {
        if (session.flags.given(outputFlag)) return refuseLine(ctx, parsed.path, json.error().message, false);
        ctx.printErr("Error: " + json.error().message + "\n");
        return 1;
      }
      status = exitStatus(runAction(ctx, session, parsed, *json));
      break;
    }
  }
  // Output that never arrived is a failure whatever the command thought of its work.
  if (auto failed = ctx.term.outputError()) {
    ctx.printErr("Error: write to standard output failed: " + *failed + "\n");
    return 1;
  }
  return status;
}

}  // namespace kest
