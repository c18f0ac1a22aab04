#include "shell/line_editor.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/file_io.h"
#include "console/text.h"
#include "shell/editline_library.h"

namespace kest {
namespace {

constexpr int kHistorySize = 1000;
constexpr char kInvisible = '\1';

// libedit converts between the locale's multibyte text and its wide characters; the tool's
// texts are UTF-8 whatever the user's locale says.
void useUtf8Ctype() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The history file holds what was typed: readable by its owner only, like the configuration.
bool prepareHistoryFile(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash != std::string::npos && !makeDirectories(path.substr(0, slash), 0700)) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

std::string markInvisible(std::string_view prompt, char marker) {
  std::string out;
  std::size_t i = 0;
  while (i < prompt.size()) {
    char c = prompt[i];
    if (c == marker) {
      ++i;
      continue;
    }
    if (c == '\033' && i + 1 < prompt.size() && prompt[i + 1] == '[') {
      // CSI: parameters and intermediates up to a final byte in 0x40..0x7E.
      std::size_t end = i + 2;
      while (end < prompt.size() && !(prompt[end] >= 0x40 && prompt[end] <= 0x7E)) ++end;
      if (end < prompt.size()) ++end;
      out += marker;
      for (std::size_t k = i; k < end; ++k) {
        if (prompt[k] != marker) out += prompt[k];
      }
      out += marker;
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::string shellHistoryPath(const Environment& env) {
  auto dir = configDir(env);
  return dir ? *dir + "/history" : std::string();
}

EditlineEditor::EditlineEditor(const EditlineLibrary& lib, std::string historyPath)
    : lib_(lib), historyPath_(std::move(historyPath)) {}

EditlineEditor::~EditlineEditor() {
  if (el_ != nullptr) lib_.end(el_);
  if (history_ != nullptr) lib_.historyEnd(history_);
}

Result<std::unique_ptr<EditlineEditor>> EditlineEditor::open(const std::string& historyPath) {
  auto lib = editlineLibrary();
  if (!lib) return lib.error();
  useUtf8Ctype();
  std::unique_ptr<EditlineEditor> editor(new EditlineEditor(**lib, historyPath));
  editor->el_ = (*lib)->init("kest-container", stdin, stdout, stderr);
  editor->history_ = (*lib)->historyInit();
  if (editor->el_ == nullptr || editor->history_ == nullptr) return Error{"cannot start libedit"};

  HistEvent event{};
  (*lib)->history(editor->history_, &event, H_SETSIZE, kHistorySize);
  (*lib)->history(editor->history_, &event, H_SETUNIQUE, 1);
  if (!historyPath.empty()) (*lib)->history(editor->history_, &event, H_LOAD, historyPath.c_str());

  EditLine* el = editor->el_;
  (*lib)->set(el, EL_CLIENTDATA, static_cast<void*>(editor.get()));
  (*lib)->set(el, EL_PROMPT_ESC, &EditlineEditor::promptOf, kInvisible);
  (*lib)->set(el, EL_EDITOR, "emacs");
  // libedit restores the terminal before a signal (Ctrl-C, a stop, a resize) takes its course.
  (*lib)->set(el, EL_SIGNAL, 1);
  (*lib)->set(el, EL_HIST, (*lib)->history, editor->history_);
  (*lib)->source(el, nullptr);  // the user's ~/.editrc, when there is one
  return editor;
}

char* EditlineEditor::promptOf(EditLine* el) {
  static char empty[] = "";
  auto lib = editlineLibrary();
  void* data = nullptr;
  if (!lib || (*lib)->get(el, EL_CLIENTDATA, &data) != 0 || data == nullptr) return empty;
  return static_cast<EditlineEditor*>(data)->prompt_.data();
}

std::optional<InputLine> EditlineEditor::readLine(std::string_view prompt) {
  prompt_ = markInvisible(prompt, kInvisible);
  // The prompt is on the screen already: back to the line's start, so the editor draws it over
  // itself and knows where every column is.
  std::fflush(stdout);
  if (!prompt.empty()) (void)!::write(STDOUT_FILENO, "\r", 1);
  int count = 0;
  const char* line = lib_.gets(el_, &count);
  if (line == nullptr || count <= 0) return std::nullopt;
  InputLine input{std::string(line, static_cast<std::size_t>(count)), false};
  if (!input.text.empty() && input.text.back() == '\n') {
    input.text.pop_back();
    input.complete = true;
  }
  if (!trimSpace(input.text).empty()) remember(input.text);
  return input;
}

void EditlineEditor::remember(const std::string& line) {
  HistEvent event{};
  lib_.history(history_, &event, H_ENTER, line.c_str());
  // Saved at once: the tool installs no signal handler, so Ctrl-C ends it without a goodbye.
  if (!historyPath_.empty() && prepareHistoryFile(historyPath_)) {
    lib_.history(history_, &event, H_SAVE, historyPath_.c_str());
  }
}

ShellLineEditor::ShellLineEditor(Context& ctx) : ctx_(ctx) {
  if (!ctx.term.acceptsLineEditor() || ctx.env.get("TERM") == "dumb") return;
  auto editor = EditlineEditor::open(shellHistoryPath(ctx.env));
  if (!editor) return;  // the plain reader serves
  editor_ = std::move(*editor);
  ctx.term.setLineEditor(editor_.get());
}

ShellLineEditor::~ShellLineEditor() {
  if (editor_) ctx_.term.setLineEditor(nullptr);
}

}  // namespace kest
