// Finding the commands an answer proposes, judging them, and listing them.
#include "ai/suggestions.h"

#include <algorithm>
#include <array>
#include <set>

#include "console/color.h"
#include "console/sanitize.h"
#include "console/text.h"
#include "core/context.h"
#include "util/utf8.h"

namespace kest {
namespace {

// Applied to the combined result of both scans, not to each one.
constexpr std::size_t kMaxSuggestions = 10;
// Span lengths are counted in characters, not bytes, so accented text is not penalised.
constexpr std::size_t kSpanMin = 5;
constexpr std::size_t kSpanMax = 200;

// Compared with the whole first word and case-sensitively: `git status` matches, `Git status` and
// `/usr/bin/git status` do not.
constexpr std::array<std::string_view, 77> kKnownCommands = {"docker",     "npm",
                                                             "yarn",       "pnpm",
                                                             "node",       "python",
                                                             "python3",    "pip",
                                                             "pip3",       "go",
                                                             "cargo",      "php",
                                                             "composer",   "ruby",
                                                             "gem",        "java",
                                                             "mvn",        "gradle",
                                                             "dotnet",     "make",
                                                             "cat",        "ls",
                                                             "pwd",        "echo",
                                                             "grep",       "find",
                                                             "head",       "tail",
                                                             "wc",         "sort",
                                                             "curl",       "wget",
                                                             "git",        "mkdir",
                                                             "cp",         "mv",
                                                             "touch",      "chmod",
                                                             "date",       "df",
                                                             "du",         "free",
                                                             "ps",         "kill",
                                                             "env",        "kest-container",
                                                             "kest",       "kubectl",
                                                             "helm",       "apt",
                                                             "apt-get",    "brew",
                                                             "sed",        "awk",
                                                             "systemctl",  "journalctl",
                                                             "nginx",      "certbot",
                                                             "cut",        "tr",
                                                             "xargs",      "tee",
                                                             "diff",       "tar",
                                                             "unzip",      "zip",
                                                             "ssh",        "scp",
                                                             "rsync",      "ping",
                                                             "traceroute", "netstat",
                                                             "ss",         "lsof",
                                                             "top",        "htop",
                                                             "tree"};

// Searched for anywhere in the command, with case ignored. `rm -rf /` therefore also matches `rm
// -rf /tmp/cache`, which makes decide ask before running it.
constexpr std::array<std::string_view, 14> kDangerousPatterns = {
    "rm -rf /",    "rm -rf ~",   "rm -rf .",      "dd if=",   "mkfs",    "fdisk",       "parted",
    ":(){:|:&};:", "DROP TABLE", "DROP DATABASE", "TRUNCATE", "> /dev/", "chmod 777 /", "chmod -R 777 /"};

constexpr std::array<std::string_view, 8> kDockerfileWords = {"FROM ",   "COPY ", "RUN ", "WORKDIR ",
                                                              "EXPOSE ", "CMD ",  "ENV ", "ENTRYPOINT "};

// The first of the words splitFields would give, without splitting the rest of the line
// (every line of a long answer is asked for its first word).
std::string_view firstWord(std::string_view text) {
  std::size_t pos = 0;
  // The value text.size() means that no word has begun. Blank text keeps it to the end, and the
  // final substr then returns an empty view.
  std::size_t start = text.size();
  while (pos < text.size()) {
    Rune r = decodeRune(text, pos);
    // A byte that does not decode counts as part of a word, never as a blank.
    const bool space = r.valid && isSpaceRune(r.value);
    if (!space && start == text.size()) start = pos;
    if (space && start != text.size()) return text.substr(start, pos - start);
    pos += r.size;
  }
  return text.substr(start);
}

// At least two of the words splitFields would give, found without splitting.
bool hasTwoWords(std::string_view text) {
  int words = 0;
  bool inWord = false;
  for (std::size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    const bool space = r.valid && isSpaceRune(r.value);
    // The short-circuit lets the counter grow only where a word begins. In `ls  -la` it reaches 1
    // at `l` and 2 at `-`, and the scan stops there.
    if (!space && !inWord && ++words == 2) return true;
    inWord = !space;
    pos += r.size;
  }
  return false;
}

// The commands taken so far, in order, without repeats.
class Taken {
 public:
  // The set answers whether a command is new and the list keeps the order. insert copies the
  // candidate, so it can still be moved into the list.
  void offer(std::string candidate) {
    if (seen_.insert(candidate).second) list_.push_back(std::move(candidate));
  }
  // The set's transparent comparator lets a view be looked up without building a string.
  bool has(std::string_view candidate) const { return seen_.find(candidate) != seen_.end(); }
  // Callable only on an rvalue because it empties the list: the caller gives up the object with
  // std::move.
  std::vector<std::string> first(std::size_t count) && {
    if (list_.size() > count) list_.resize(count);
    return std::move(list_);
  }

 private:
  std::set<std::string, std::less<>> seen_;
  std::vector<std::string> list_;
};

// A line inside a fenced block that reads as a command of its own.
bool isBlockCommand(std::string_view line) {
  // A two-letter line such as `ls` is too short here, though it is accepted after a `$ ` prompt,
  // where isExecutableCmd sets the minimum at 2.
  if (line.size() < 3) return false;
  if (line.starts_with("#") || line.starts_with("//")) return false;
  // Leaves out assignments and settings such as `PORT=80`. The test covers the whole line, so a
  // command with an equals sign in its arguments is passed over too.
  if (line.find('=') != std::string_view::npos) return false;
  for (std::string_view word : kDockerfileWords) {
    if (line.starts_with(word)) return false;
  }
  return isKnownCommand(firstWord(line));
}

// Takes commands from two kinds of line: those with a `$ ` prompt, inside a fence or not, and
// those in a fenced block that isBlockCommand accepts. Lines are trimmed first, so indented fences
// and prompts count.
void scanLines(std::string_view answer, Taken& taken) {
  bool inBlock = false;
  std::size_t start = 0;
  // start may equal the size, which reads one empty last line after a final newline. The next step
  // sets start past the size and ends the loop.
  while (start <= answer.size()) {
    std::size_t end = answer.find('\n', start);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view line = trimSpaceView(answer.substr(start, end - start));
    start = end + 1;
    // Whatever follows the backticks, such as a language name, is ignored. A fence that is never
    // closed leaves the rest of the answer inside the block.
    if (line.starts_with("```")) {
      inBlock = !inBlock;
    } else if (line.starts_with("$ ")) {
      std::string_view candidate = trimSpaceView(line.substr(2));
      if (!candidate.empty() && !taken.has(candidate) && isExecutableCmd(candidate))
        taken.offer(std::string(candidate));
    } else if (inBlock && isBlockCommand(line) && !taken.has(line)) {
      taken.offer(std::string(line));
    }
  }
}

// Every span of 5 to 200 characters (no backtick among them, line ends allowed) between two
// backticks, left to right, spans not overlapping. A backtick that closes no span may open
// the next one.
void scanBacktickSpans(std::string_view answer, Taken& taken) {
  std::size_t open = answer.find('`');
  while (open != std::string_view::npos) {
    std::size_t characters = 0;
    std::size_t pos = open + 1;
    while (pos < answer.size() && answer[pos] != '`') {
      // Steps by whole characters, so the count is in characters while pos remains a byte offset.
      pos += decodeRune(answer, pos).size;
      ++characters;
    }
    if (pos >= answer.size()) return;  // no closing backtick
    // Measured before trimming, so blanks next to the backticks count towards the length.
    if (characters >= kSpanMin && characters <= kSpanMax) {
      std::string candidate = trimSpace(answer.substr(open + 1, pos - open - 1));
      // Without its prompt the command equals the form scanLines stores, so has() recognises the
      // repeat.
      if (candidate.starts_with("$ ")) candidate.erase(0, 2);
      // Two words are required because a tool's name alone is often just mentioned: `docker` in
      // backticks is skipped, `docker ps` is taken.
      if (!taken.has(candidate) && isExecutableCmd(candidate) && hasTwoWords(candidate)) {
        taken.offer(std::move(candidate));
      }
      // A span of fitting length uses up both its backticks, even when its text was no command.
      open = answer.find('`', pos + 1);
    } else {
      // The closing backtick becomes the next opening one. At a fence of three, the gaps hold 0
      // characters, so open moves on to the third backtick and the text after it is measured.
      open = pos;
    }
  }
}

}  // namespace

// Line commands come before backtick spans, so they win when the limit cuts: with 8 from lines and
// 5 new ones from spans, the first 2 spans are kept.
std::vector<std::string> extractCommands(std::string_view answer) {
  Taken taken;
  scanLines(answer, taken);
  scanBacktickSpans(answer, taken);
  return std::move(taken).first(kMaxSuggestions);
}

bool isKnownCommand(std::string_view word) {
  return std::find(kKnownCommands.begin(), kKnownCommands.end(), word) != kKnownCommands.end();
}

// Accepts 2 to 500 bytes. Only the first word is checked against the known commands; the arguments
// are not looked at.
bool isExecutableCmd(std::string_view cmd) {
  if (cmd.size() < 2 || cmd.size() > 500) return false;
  return isKnownCommand(firstWord(cmd));
}

// Both sides are lowered, so `drop table users` matches the upper-case pattern. A match makes
// decide ask even about a command the user chose.
bool isDangerousCmd(std::string_view cmd) {
  std::string lowered = toLower(cmd);
  return std::any_of(kDangerousPatterns.begin(), kDangerousPatterns.end(), [&](std::string_view pattern) {
    return lowered.find(toLower(pattern)) != std::string::npos;
  });
}

// The numbers start at 1 and follow the order of `cmds`, which is how chosenSuggestions reads
// `/run N`. The commands are the assistant's text, so each is sanitised before it reaches the
// terminal.
void printCommandSuggestions(Context& ctx, const std::vector<std::string>& cmds) {
  if (cmds.empty()) return;
  std::string out = "\n";
  if (cmds.size() == 1) {
    out += "  " + yellow(ctx, "⚡") + " Chạy: " + green(ctx, sanitizeText(cmds.front())) + "\n";
    out += grey(ctx, "  Gõ " + cyan(ctx, "y") + " để chạy · " + cyan(ctx, "n") + " bỏ qua · tiếp tục hỏi\n");
  } else {
    out += "  " + yellow(ctx, "⚡") + " Chạy " + std::to_string(cmds.size()) + " lệnh:\n";
    for (std::size_t i = 0; i < cmds.size(); ++i) {
      out += "    " + yellow(ctx, "[" + std::to_string(i + 1) + "]") + " " +
             green(ctx, sanitizeText(cmds[i])) + "\n";
    }
    out += grey(ctx, "  " + cyan(ctx, "y") + " chạy tất cả · " + cyan(ctx, "/run N") + " chạy lệnh N · " +
                         cyan(ctx, "n") + " bỏ qua\n");
  }
  ctx.print(out);
}

// Keeps the beginning and the end, half the limit each, in bytes. With a limit of 4000, a text of
// 10000 bytes keeps its first and last 2000. The marker comes on top, so the result is slightly
// longer than the limit.
std::string truncateOutput(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t half = limit / 2;
  return std::string(text.substr(0, half)) + "\n...(truncated)...\n" +
         std::string(text.substr(text.size() - half));
}

}  // namespace kest
