// Process-wide values that outlive one parse or one action: the flag values the parser fills
// and the actions read, and the AI assistant's state that the shell reads after a chat.
#pragma once
#include <string>
#include <vector>

#include "core/flags.h"

namespace kest {

struct Session {
  // The values of the flags the command line gave, read through the flags' definitions (each
  // command's file defines its own); the persistent --output is among them.
  FlagValues flags;

  // AI assistant: the commands proposed by the last answer, and whether they run without asking.
  std::vector<std::string> suggestedCmds;
  bool autoExecute = true;
  // Set when a quit word asks the whole process to end (the chat's /exit from the shell).
  bool quitRequested = false;
};

}  // namespace kest
