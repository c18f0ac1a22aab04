// Running the assistant's proposals and sending their results back to it.
#pragma once
#include <string>
#include <vector>

#include "ai/chat_types.h"

namespace kest {

struct Context;
struct Config;
struct Session;

// Runs every command in session.suggestedCmds, reports the results to the assistant, and keeps
// going while auto-execute is on and the answers propose more.
void runAllSuggestedCmds(Context& ctx, Session& session, const Config& config, Conversation& messages,
                         const std::vector<chatContext>& context);

// A "run ..." line typed at the chat prompt.
void handleRunCommand(Context& ctx, Session& session, const std::string& line, const Config& config,
                      Conversation& messages, const std::vector<chatContext>& context);

}  // namespace kest
