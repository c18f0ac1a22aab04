// Process-wide values that outlive one parse or one action: the flag values the parser fills
// and the actions read, and the AI assistant's state that the shell reads after a chat.
#pragma once
#include <string>
#include <vector>

namespace kest {

struct Session {
  // Persistent root flag; parsed and accepted everywhere, read by no action.
  std::string output = "table";
  // login
  std::string loginToken;
  // deploy
  std::string deployImage;
  std::string deployTag = "latest";
  int deployPort = 0;
  std::string deployPlan;
  std::string deployName;
  // logs
  int logsLines = 100;

  // AI assistant: the commands proposed by the last answer, and whether they run without asking.
  std::vector<std::string> suggestedCmds;
  bool autoExecute = true;
  // Set when a quit word asks the whole process to end (the chat's /exit from the shell).
  bool quitRequested = false;
};

}  // namespace kest
