// The Context carries everything a command touches outside the process: the terminal, the
// environment, the working and home directories, a clock, a process runner and the HTTP
// transport. Commands reach the world only through it, so tests replace each piece with a fake.
#pragma once
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kest {

class HttpTransport;

// One line of input: its text without the line feed, and whether a line feed ended it
// (false for a last line that stops at the end of input). Ctrl-C inside an interrupt scope
// (core/interrupt.h) abandons the line: an empty, incomplete line marked interrupted, the
// interrupt left pending for the caller.
struct InputLine {
  std::string text;
  bool complete = true;
  bool interrupted = false;
};

// Line editing for a terminal: editing keys and a history while a line is typed.
class LineEditor {
 public:
  virtual ~LineEditor() = default;
  // Reads one line from the terminal. `prompt` is the text already shown on the cursor's line;
  // the editor draws it again as its own prompt, so a redrawn line keeps it. Nothing at the end
  // of input (Ctrl-D on an empty line).
  virtual std::optional<InputLine> readLine(std::string_view prompt) = 0;
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Output is written at once (no buffering held back), so streamed text and prompts appear
  // as they are printed.
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
  virtual bool stdoutIsTerminal() const = 0;
  virtual bool stdinIsTerminal() const = 0;
  // The one shared, buffered reader of standard input. Returns nothing at the end of input
  // when no byte of a new line was read. On a terminal, a later call may read again after
  // an end of input (Ctrl-D ends only the loop that met it); piped input ends for good.
  virtual std::optional<InputLine> readLine() = 0;
  // Reads a secret: without echo when standard input is a terminal, else one plain line.
  // Nothing at the end of input.
  virtual std::optional<std::string> readSecret() = 0;
  // Whether readLine() can hand reading to a line editor: standard input and output are both
  // a terminal. A terminal that cannot ignores setLineEditor().
  virtual bool acceptsLineEditor() const { return false; }
  // readLine() reads through `editor` while it is set (nullptr: plain reading again); secrets
  // never do. The caller keeps the editor alive until it removes it.
  virtual void setLineEditor(LineEditor* editor) { (void)editor; }
  // Why writing to standard output failed (a full disk, a closed file), once a write has;
  // nothing while every write succeeded.
  virtual std::optional<std::string> outputError() const { return std::nullopt; }
};

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; the empty text when it is unset.
  virtual std::string get(const std::string& name) const = 0;
  virtual bool isSet(const std::string& name) const = 0;
  // The user's home directory as the password database records it (getpwuid_r); empty when
  // it has none. Read only when HOME is unset.
  virtual std::string passwordDatabaseHome() const = 0;
};

// The home directory: HOME when it is set and not empty (it must be an absolute path, or this
// is an error: a relative one would put the configuration, token included, wherever the tool
// happens to run), else the password database's. An error when neither gives one.
Result<std::string> homeDirectory(const Environment& env);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// A Landlock sandbox for one program (core/landlock.h): what it may read, execute and write,
// whether it may use TCP, and the whole environment it gets. Everything not named is out of
// its reach; the program cannot gain privileges (no_new_privs).
struct SandboxPolicy {
  std::vector<std::string> readExecPaths;  // read and execute (system directories)
  std::vector<std::string> readPaths;      // read only (the project, /proc)
  std::vector<std::string> writePaths;     // read, write, create and remove (a scratch directory)
  // Files that may be written but not removed or replaced (/dev/null).
  std::vector<std::string> writeFilePaths;
  bool noNetwork = true;                 // no TCP connect or bind (Landlock ABI 4 and later)
  std::vector<std::string> environment;  // NAME=value, all of it: nothing else is inherited
};

// What the runner's sandbox holds to on this machine.
struct SandboxSupport {
  int landlockAbi = 0;   // the kernel's Landlock ABI; 0: no sandbox at all
  bool files = false;    // reads and writes are confined
  bool network = false;  // TCP connect and bind are refused
};

struct ProcessSpec {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH (the sandbox's PATH when sandboxed)
  enum class Output {
    Inherit,  // connected to the tool's own standard output and error
    // Both streams on the tool's standard error: with --output json, standard output holds
    // the document alone, while a program's progress stays visible.
    InheritToStderr,
    Capture,  // standard output and error captured together, in the order written (one pipe)
    Discard,
  };
  Output output = Output::Inherit;
  enum class Input {
    Inherit,
    Null,  // /dev/null
    Text,  // stdinText is written to the child's standard input
  };
  Input input = Input::Inherit;
  std::string stdinText;
  std::string cwd;  // empty: the tool's working directory
  // Zero: none. Past it the program's process group is killed (SIGKILL) and the result says
  // timedOut. Implies ownProcessGroup.
  std::chrono::milliseconds timeLimit{0};
  // The program runs in a process group of its own, and Ctrl-C (SIGINT to the tool) stops that
  // group instead of the tool (SIGINT to it, SIGKILL at a second Ctrl-C). Only for programs
  // that do not read the terminal: a background group cannot.
  bool ownProcessGroup = false;
  // Zero: all of it. Past it captured output is counted in ProcessResult::outputDropped, not kept.
  std::size_t outputLimit = 0;
  // Set: the program runs in this sandbox, or not at all (startError says why).
  std::optional<SandboxPolicy> sandbox;
};

struct ProcessResult {
  bool started = false;           // false when the program could not be started
  int exitCode = -1;              // exit status; 128+signal when killed by a signal
  int signal = 0;                 // the signal that ended the program; 0 when it exited
  std::string output;             // captured output (Output::Capture)
  std::string startError;         // why it could not start
  bool timedOut = false;          // stopped at spec.timeLimit
  bool interrupted = false;       // stopped by Ctrl-C (spec.ownProcessGroup)
  std::size_t outputDropped = 0;  // bytes of output past spec.outputLimit
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs a program with an argument list (never through a shell) and waits for it.
  virtual ProcessResult run(const ProcessSpec& spec) = 0;
  // Starts a program without waiting for it and without leaving a zombie behind
  // (xdg-open). Returns false, with a reason, when it could not be started.
  virtual bool startDetached(const std::vector<std::string>& argv, std::string* error) = 0;
  // The full path of a program found on PATH, or nothing.
  virtual std::optional<std::string> lookPath(const std::string& name) const = 0;
  // What ProcessSpec::sandbox can enforce here; nothing by default.
  virtual SandboxSupport sandboxSupport() const { return {}; }
  // The environment a started program inherits (NAME=value), from which a sandbox's is made.
  virtual std::vector<std::string> inheritedEnvironment() const { return {}; }
};

struct Context {
  Terminal& term;
  Environment& env;
  Clock& clock;
  ProcessRunner& procs;
  // Working directory for project files; empty means the process's own.
  std::string cwd;
  // Colour is decided once per process: off with NO_COLOR, TERM=dumb or stdout no terminal.
  bool color = false;
  // --output json: standard output holds the one JSON document the command gives
  // (printDocument, console/document.h) and nothing else; `term` then sends everything else
  // the command prints (progress, prompts, failure lines) to standard error, and documentOut
  // is the real standard output.
  bool jsonOutput = false;
  Terminal* documentOut = nullptr;
  // The network stack of every request (API, AI stream, download). The process shares one, so
  // later requests to a host reuse its connection; nullptr means a new libcurl transport for
  // each use.
  std::shared_ptr<HttpTransport> http;

  void print(std::string_view text) { term.out(text); }
  void printErr(std::string_view text) { term.err(text); }
  // A path relative to the working directory.
  std::string path(std::string_view name) const;
  // The home directory (homeDirectory()).
  Result<std::string> home() const { return homeDirectory(env); }
};

// How a program whose output the user watches is connected: the tool's own streams, or only
// its standard error while standard output is kept for a JSON document.
inline ProcessSpec::Output watchedOutput(const Context& ctx) {
  return ctx.jsonOutput ? ProcessSpec::Output::InheritToStderr : ProcessSpec::Output::Inherit;
}

// Decides colour the way the whole tool does.
bool colorWanted(const Environment& env, bool stdoutIsTerminal);

}  // namespace kest
