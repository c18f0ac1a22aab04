// What a terminal session of the emulator runs, apart from its WebSocket: the session's address
// and query, and the program started for it (a shell under a pseudo-terminal, or one command on
// pipes) as the app's runtime describes it (SessionLaunch). No Asio here:
// mock_terminal.cpp, the one file that includes Beast, stays small.
#pragma once
#include <sys/ioctl.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>

#include "mock_service.h"

namespace kest::mock {

// The client's TERM when it is safe to hand a program (letters, digits, "-", "+", "." and "_";
// at most 64 of them); else "xterm".
std::string safeTerm(const std::string& term);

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

// The launch's shell under a pseudo-terminal of `size`; pid -1 when it could not be started.
Child startShell(const SessionLaunch& launch, winsize size);

// The launch's command with `command` as its last argument, in a process group of its own,
// standard output and error on one pipe, standard input /dev/null; pid -1 when it could not be
// started.
Child startCommand(const SessionLaunch& launch, const std::string& command);

}  // namespace kest::mock
