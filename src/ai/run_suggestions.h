// Running the assistant's proposals and sending their results back to it.
#pragma once
#include <string>
#include <vector>

#include "ai/chat_types.h"

namespace kest {

struct Context;
struct Config;
struct Session;

// Who decided that proposals run. Read-only commands (ai/execution_policy.h) that are not on
// the danger list always run. Automatic (auto-execute): every other command asks. Chosen (the
// user typed y or /run N after seeing the list): only dangerous commands and those that read
// secrets ask. Asking needs a terminal: without one (piped input was written before the
// commands were shown) nothing but read-only commands runs; the rest is listed. RunCommand is
// Chosen by the chat's /run, whose danger question has its own wording and skips silently.
enum class Approval { Automatic, Chosen, RunCommand };

// At most this many automatic rounds (run, report, next answer) follow one message before the
// user is asked whether to go on.
inline constexpr int MaxAutomaticRounds = 5;

// Runs the commands as `approval` allows, each under the time limit for the assistant's
// commands; returns the batch of "$ command" and output for the report (empty: nothing ran).
std::string runProposals(Context& ctx, const std::vector<std::string>& cmds, Approval approval);

// Runs the commands in session.suggestedCmds, reports the results to the assistant (secrets
// hidden), and keeps going while auto-execute is on and the answers propose more.
void runAllSuggestedCmds(Context& ctx, Session& session, const Config& config, Conversation& messages,
                         const std::vector<chatContext>& context, Approval approval);

// A "run ..." line typed at the chat prompt.
void handleRunCommand(Context& ctx, Session& session, const std::string& line, const Config& config,
                      Conversation& messages, const std::vector<chatContext>& context);

}  // namespace kest
