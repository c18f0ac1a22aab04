#include "shell/line_editor.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>

#include "config/config.h"
#include "console/text.h"
#include "core/interrupt.h"
#include "shell/editline_library.h"
#include "shell/shell_completion.h"
#include "util/fd.h"
#include "util/file_io.h"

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
  const Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  return static_cast<bool>(file);
}

// libedit's way of reading a character, with Ctrl-C inside the shell's interrupt scope as a way
// out: it waits on the terminal and on the interrupt's pipe at once, so the line is abandoned
// whatever libedit makes of an interrupted read (its own signal handler re-sends the signal).
// One UTF-8 character at a time, as the locale (UTF-8, see useUtf8Ctype) decodes it.
int readCharacter(EditLine*, wchar_t* out) {
  char bytes[MB_LEN_MAX];
  std::size_t count = 0;
  for (;;) {
    if (interrupt::pending()) {
      *out = L'\0';
      errno = EINTR;
      return -1;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {interrupt::fd(), POLLIN, 0}};
    int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      if (!interrupt::pending()) interrupt::takeWakeups();
      continue;
    }
    ssize_t n = ::read(STDIN_FILENO, bytes + count, 1);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    if (n == 0) {
      *out = L'\0';
      return 0;
    }
    ++count;
    std::mbstate_t state{};
    wchar_t wide = 0;
    std::size_t used = std::mbrtowc(&wide, bytes, count, &state);
    if (used == static_cast<std::size_t>(-2) && count < sizeof bytes) continue;  // more bytes to come
    *out = used > count ? L'\uFFFD' : wide;  // bytes that are no character: one replacement
    return 1;
  }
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

Result<std::unique_ptr<EditlineEditor>> EditlineEditor::open(const std::string& historyPath,
                                                             WordCompleter completer) {
  auto lib = editlineLibrary();
  if (!lib) return lib.error();
  useUtf8Ctype();
  std::unique_ptr<EditlineEditor> editor(new EditlineEditor(**lib, historyPath));
  editor->completer_ = std::move(completer);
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
  (*lib)->set(el, EL_GETCFN, &readCharacter);
  // The wide form keeps the names it is given; the narrow one copies them and never frees the
  // copies (a leak at every editor).
  (*lib)->wset(el, EL_ADDFN, L"kest-complete", L"Complete the word", &EditlineEditor::completeWord);
  (*lib)->set(el, EL_BIND, "^I", "kest-complete", nullptr);
  (*lib)->source(el, nullptr);  // the user's ~/.editrc, when there is one
  return editor;
}

EditlineEditor* EditlineEditor::of(EditLine* el) {
  auto lib = editlineLibrary();
  void* data = nullptr;
  if (!lib || (*lib)->get(el, EL_CLIENTDATA, &data) != 0) return nullptr;
  return static_cast<EditlineEditor*>(data);
}

char* EditlineEditor::promptOf(EditLine* el) {
  static char empty[] = "";
  EditlineEditor* editor = of(el);
  return editor != nullptr ? editor->prompt_.data() : empty;
}

unsigned char EditlineEditor::completeWord(EditLine* el, int) {
  EditlineEditor* editor = of(el);
  if (editor == nullptr || !editor->completer_) return CC_ERROR;
  const LineInfo* info = editor->lib_.line(el);
  if (info == nullptr) return CC_ERROR;
  const std::string_view before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
  CompletionStep step;
  try {
    step = completionStep(before, editor->completer_(before));
  } catch (const std::exception&) {
    return CC_ERROR;  // nothing to offer, as for a word nothing fits
  }
  if (!step.insert.empty()) {
    return editor->lib_.insertstr(el, step.insert.c_str()) == 0 ? CC_REFRESH : CC_ERROR;
  }
  if (step.listed.empty()) return CC_ERROR;
  // The choices under the line, then the prompt and the line again.
  std::string text = "\n";
  for (const auto& candidate : step.listed) text += candidate + "  ";
  text += "\n";
  std::fflush(stdout);
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
  return CC_REDISPLAY;
}

std::optional<InputLine> EditlineEditor::readLine(std::string_view prompt) {
  prompt_ = markInvisible(prompt, kInvisible);
  // The prompt is on the screen already: back to the line's start, so the editor draws it over
  // itself and knows where every column is.
  std::fflush(stdout);
  if (!prompt.empty()) (void)!::write(STDOUT_FILENO, "\r", 1);
  int count = 0;
  const char* line = lib_.gets(el_, &count);
  if (interrupt::pending()) {
    // The line is abandoned, as bash does it: "^C" after what was typed, a fresh line.
    (void)!::write(STDOUT_FILENO, "^C", 2);
    return InputLine{"", false, true};
  }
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
  // Saved at once: a signal that ends the tool (a hang-up, Ctrl-C outside the shell's prompt
  // loop) gives no goodbye.
  if (!historyPath_.empty() && prepareHistoryFile(historyPath_)) {
    lib_.history(history_, &event, H_SAVE, historyPath_.c_str());
  }
}

ShellLineEditor::ShellLineEditor(Context& ctx, WordCompleter completer) : ctx_(ctx) {
  if (!ctx.term.acceptsLineEditor() || ctx.env.get("TERM") == "dumb") return;
  auto editor = EditlineEditor::open(shellHistoryPath(ctx.env), std::move(completer));
  if (!editor) return;  // the plain reader serves
  editor_ = std::move(*editor);
  ctx.term.setLineEditor(editor_.get());
}

ShellLineEditor::~ShellLineEditor() {
  if (editor_) ctx_.term.setLineEditor(nullptr);
}

}  // namespace kest
