// What a terminal session of the emulator runs, apart from its WebSocket: the session's address
// and query, and the program started for it (a shell under a pseudo-terminal, or one `sh -c`
// command on pipes) in the app's working directory with the app's environment. No Asio here:
// mock_terminal.cpp, the one file that includes Beast, stays small.
#pragma once
#include <sys/ioctl.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>

#include "mock_service.h"

namespace kest::mock {

// "/api/container-apps/{id}/terminal/ws": the app id; empty when the path is another.
std::string appIdOf(std::string_view path);

// The values of a query string, percent-decoded ("+" is a blank); of a repeated key the first.
std::map<std::string, std::string> queryOf(std::string_view query);

// A started session program: its process (group) and the descriptor its output comes from.
struct Child {
  pid_t pid = -1;
  int output = -1;  // the pty's master side, or the read end of the output pipe
  bool pty = false;
};

// A shell under a pseudo-terminal of `size`; pid -1 when it could not be started.
Child startShell(const TerminalAdmission& admission, const std::string& term, winsize size);

// `sh -c command` in a process group of its own, standard output and error on one pipe,
// standard input /dev/null; pid -1 when it could not be started.
Child startCommand(const TerminalAdmission& admission, const std::string& term, const std::string& command);

}  // namespace kest::mock
