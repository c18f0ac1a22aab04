// Line editing and a history file at the shell's prompt, through libedit. The editor is set on
// the terminal, so every line read while the shell runs (a chat started from it included) is
// read with it; secrets never are.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/result.h"

// libedit's handles (<histedit.h> stays out of this header).
struct editline;
struct history;

namespace kest {

struct EditlineLibrary;

// The candidates for the word before the cursor, given the line up to the cursor.
using WordCompleter = std::function<std::vector<std::string>(std::string_view lineSoFar)>;

class EditlineEditor : public LineEditor {
 public:
  // An editor on the process's terminal, with the history read from and saved to
  // `historyPath` (empty: the history lives in memory only); Tab asks `completer` (none: Tab
  // completes nothing).
  static Result<std::unique_ptr<EditlineEditor>> open(const std::string& historyPath,
                                                      WordCompleter completer = nullptr);
  ~EditlineEditor() override;
  EditlineEditor(const EditlineEditor&) = delete;
  EditlineEditor& operator=(const EditlineEditor&) = delete;

  std::optional<InputLine> readLine(std::string_view prompt) override;

 private:
  EditlineEditor(const EditlineLibrary& lib, std::string historyPath);
  void remember(const std::string& line);
  static char* promptOf(::editline* el);
  static EditlineEditor* of(::editline* el);
  static unsigned char completeWord(::editline* el, int key);

  const EditlineLibrary& lib_;
  std::string historyPath_;
  ::editline* el_ = nullptr;
  ::history* history_ = nullptr;
  std::string prompt_;  // as the editor reads it: invisible sequences marked
  WordCompleter completer_;
};

// The prompt with every ANSI escape sequence enclosed in `marker`, so that the editor prints
// them without counting them as columns; `marker` bytes already in the prompt are dropped.
std::string markInvisible(std::string_view prompt, char marker);

// The path of the shell's history: the configuration directory's "history"; empty when there
// is no home directory (configDir's error), so no history is kept.
std::string shellHistoryPath(const Environment& env);

// The editor the shell reads with: set on the terminal while it is alive. Nothing is loaded
// unless standard input and output are a terminal that is not "dumb"; when libedit cannot be
// loaded the plain reader stays.
class ShellLineEditor {
 public:
  ShellLineEditor(Context& ctx, WordCompleter completer);
  ~ShellLineEditor();
  ShellLineEditor(const ShellLineEditor&) = delete;
  ShellLineEditor& operator=(const ShellLineEditor&) = delete;

  bool active() const { return editor_ != nullptr; }

 private:
  Context& ctx_;
  std::unique_ptr<EditlineEditor> editor_;
};

}  // namespace kest
