// Running the assistant's proposals and sending their results back to it.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ai/chat_types.h"

namespace kest {

struct Context;
struct Config;
struct Session;

// Who decided that proposals run. Read-only commands (ai/execution_policy.h) that are not on
// the danger list run by themselves inside the sandbox (ai/command_sandbox.h, 30 s), where there
// is one; where there is none they ask like every other command. Automatic (auto-execute): every
// other command asks. Chosen (the user typed y or /run N on the terminal after seeing the list):
// the commands run as the user's own (no sandbox), only dangerous commands and those that read
// secrets ask. Asking needs a terminal: without one (piped input was written before the
// commands were shown) nothing but sandboxed read-only commands runs; the rest is listed.
// RunCommand is Chosen by the chat's /run, whose danger question has its own wording and skips
// silently. A line of this tool's own commands never runs in the sandbox (it has neither the
// login nor the service there): it asks.
enum class Approval { Automatic, Chosen, RunCommand };

// At most this many automatic rounds (run, report, next answer) follow one message before the
// user is asked whether to go on.
inline constexpr int kMaxAutomaticRounds = 5;

// Runs the commands as `approval` allows, each under the time limit for the assistant's
// commands; returns the batch of "$ command" and output for the report (empty: nothing ran).
// The values that `kest-container env list` printed are added to `printedValues`, for the
// redaction of the report.
std::string runProposals(Context& ctx, const std::vector<std::string>& cmds, Approval approval,
                         std::vector<std::string>* printedValues = nullptr);

// The values an app's environment showed in the output of `cmd` when it lists it (a
// `kest-container … env` stage); none for any other command.
std::vector<std::string> environmentValuesShown(const std::string& cmd, const std::string& output);

// Runs the commands in session.suggestedCmds, reports the results to the assistant (secrets
// hidden), and keeps going while auto-execute is on and the answers propose more.
void runAllSuggestedCmds(Context& ctx, Session& session, const Config& config, Conversation& messages,
                         const std::vector<ChatContext>& context, Approval approval);

// The suggestions a "/run" line's words choose: every one for the first word alone or "all"
// (any case) after it; suggestion N for a second word that starts with a number N from 1 to the
// count. Anything else is refused with one red line and chooses nothing.
std::optional<std::vector<std::string>> chosenSuggestions(Context& ctx, const std::vector<std::string>& cmds,
                                                          const std::vector<std::string>& words);

// A "run ..." line typed at the chat prompt.
void handleRunCommand(Context& ctx, Session& session, const std::string& line, const Config& config,
                      Conversation& messages, const std::vector<ChatContext>& context);

}  // namespace kest
