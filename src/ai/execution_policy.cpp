// The read-only allowlist and the secret-file check behind auto-execute.
#include "ai/execution_policy.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/ascii.h"

namespace kest {
namespace {

// One word of a command line as bash would pass it on: quotes and escapes removed, $HOME as ~.
struct Word {
  std::string text;
  bool glob = false;  // an unquoted *, ? or [: the shell would expand it
};
using Stage = std::vector<Word>;

bool isControl(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// $HOME or ${HOME} at `pos` (a '$'): appends ~ and moves past it; false for any other '$'.
bool takeHome(std::string_view line, std::size_t& pos, Word& word) {
  std::string_view rest = line.substr(pos);
  std::size_t length = 0;
  if (rest.starts_with("${HOME}")) {
    length = 7;
  } else if (rest.starts_with("$HOME")) {
    char after = rest.size() > 5 ? asciiLower(rest[5]) : ' ';
    bool longer = (after >= 'a' && after <= 'z') || isDigit(after) || after == '_';
    if (longer) return false;
    length = 5;
  } else {
    return false;
  }
  word.text += '~';
  pos += length;
  return true;
}

// The stages of a pipeline of simple commands; nothing when the line is anything more (lists,
// background jobs, redirections, substitutions, subshells, braces, comments, several lines,
// variables but HOME) or when its quotes do not close. Refusing is always safe: the user is
// asked instead.
std::optional<std::vector<Stage>> splitPipeline(std::string_view line) {
  std::vector<Stage> stages(1);
  Word word;
  bool inWord = false;
  auto endWord = [&] {
    if (inWord) stages.back().push_back(std::move(word));
    word = {};
    inWord = false;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      endWord();
      ++i;
      continue;
    }
    if (isControl(c)) return std::nullopt;
    switch (c) {
      case '|':
        if (i + 1 < line.size() && (line[i + 1] == '|' || line[i + 1] == '&')) return std::nullopt;
        endWord();
        if (stages.back().empty()) return std::nullopt;
        stages.emplace_back();
        ++i;
        continue;
      case ';':
      case '&':
      case '<':
      case '>':
      case '(':
      case ')':
      case '{':
      case '}':
      case '`':
        return std::nullopt;
      case '#':
        if (!inWord) return std::nullopt;
        break;
      case '\\':
        if (i + 1 >= line.size() || isControl(line[i + 1])) return std::nullopt;
        word.text += line[i + 1];
        inWord = true;
        i += 2;
        continue;
      case '\'': {
        std::size_t close = line.find('\'', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view quoted = line.substr(i + 1, close - i - 1);
        if (std::any_of(quoted.begin(), quoted.end(), isControl)) return std::nullopt;
        word.text += quoted;
        inWord = true;
        i = close + 1;
        continue;
      }
      case '"': {
        std::size_t j = i + 1;
        while (j < line.size() && line[j] != '"') {
          char d = line[j];
          if (isControl(d) || d == '`') return std::nullopt;
          if (d == '$') {
            if (!takeHome(line, j, word)) return std::nullopt;
            continue;
          }
          if (d == '\\' && j + 1 < line.size() &&
              std::string_view("\"\\$`").find(line[j + 1]) != std::string_view::npos) {
            word.text += line[j + 1];
            j += 2;
            continue;
          }
          word.text += d;
          ++j;
        }
        if (j >= line.size()) return std::nullopt;
        inWord = true;
        i = j + 1;
        continue;
      }
      case '$':
        if (!takeHome(line, i, word)) return std::nullopt;
        inWord = true;
        continue;
      case '*':
      case '?':
      case '[':
        word.glob = true;
        break;
      default:
        break;
    }
    word.text += c;
    inWord = true;
    ++i;
  }
  endWord();
  if (stages.back().empty()) return std::nullopt;  // an empty line, or a pipe with nothing after it
  return stages;
}

bool isShortCluster(const std::string& text) { return text.size() > 1 && text[0] == '-' && text[1] != '-'; }

// A word among the arguments that is this long option, a short cluster holding one of
// `letters`, or (when `longOption` ends with '=') the option with a value attached.
bool hasOption(const Stage& stage, std::string_view letters,
               std::initializer_list<std::string_view> longOptions) {
  for (std::size_t i = 1; i < stage.size(); ++i) {
    const std::string& t = stage[i].text;
    if (isShortCluster(t) && t.find_first_of(letters, 1) != std::string::npos) return true;
    for (std::string_view option : longOptions) {
      if (t == option || (t.starts_with(option) && t.size() > option.size() && t[option.size()] == '='))
        return true;
    }
  }
  return false;
}

bool hasWord(const Stage& stage, std::string_view text) {
  return std::any_of(stage.begin() + 1, stage.end(), [&](const Word& w) { return w.text == text; });
}

bool anyArgumentStartsWith(const Stage& stage, std::string_view prefix) {
  return std::any_of(stage.begin() + 1, stage.end(),
                     [&](const Word& w) { return w.text.starts_with(prefix); });
}

// cat, head, tail and grep print what they read: only named files, never a glob (it could
// name anything) or a device (/dev/zero and /dev/urandom never end).
bool readsNamedFilesOnly(const Stage& stage) {
  return std::none_of(stage.begin() + 1, stage.end(), [](const Word& w) {
    return w.glob || w.text.find("/dev/") != std::string::npos || w.text == "/dev";
  });
}

bool isFollowing(const Stage& stage) { return hasOption(stage, "fF", {"--follow"}); }

// `word` (an option's name, before any '=') is `option` or an abbreviation of it at least
// `shortest` characters long, as getopt_long takes unambiguous prefixes.
bool abbreviates(std::string_view word, std::string_view option, std::size_t shortest) {
  return word.size() >= shortest && word.size() <= option.size() && option.starts_with(word);
}

std::string_view optionName(std::string_view word) { return word.substr(0, word.find('=')); }

// The value of the option in stage[i]: after its '=' or, without one, the next word.
std::string_view longValue(const Stage& stage, std::size_t i) {
  std::string_view word = stage[i].text;
  std::size_t eq = word.find('=');
  if (eq != std::string_view::npos) return word.substr(eq + 1);
  return i + 1 < stage.size() ? std::string_view(stage[i + 1].text) : std::string_view();
}

// grep's directory action: only reading a directory as a file or skipping it keeps to the named files.
bool readsDirectoriesFlat(std::string_view action) { return action == "read" || action == "skip"; }

// -r, -R (also in clusters such as -ir), any abbreviation of --recursive or
// --dereference-recursive, and -d/--directories with any action but read and skip.
bool grepRecurses(const Stage& stage) {
  for (std::size_t i = 1; i < stage.size(); ++i) {
    const std::string& t = stage[i].text;
    if (t == "--") break;
    if (t.starts_with("--")) {
      std::string_view name = optionName(t);
      if (abbreviates(name, "--recursive", 4) || abbreviates(name, "--dereference-recursive", 4)) return true;
      if (abbreviates(name, "--directories", 4) && !readsDirectoriesFlat(longValue(stage, i))) return true;
      continue;
    }
    if (!isShortCluster(t)) continue;
    for (std::size_t k = 1; k < t.size(); ++k) {
      char letter = t[k];
      if (letter == 'r' || letter == 'R') return true;
      if (letter == 'd') {
        std::string_view action = k + 1 < t.size()       ? std::string_view(t).substr(k + 1)
                                  : i + 1 < stage.size() ? std::string_view(stage[i + 1].text)
                                                         : std::string_view();
        if (!readsDirectoriesFlat(action)) return true;
        break;
      }
      if (std::string_view("efmABCD").find(letter) != std::string_view::npos) break;  // the rest is its value
    }
  }
  return false;
}

// tail that keeps reading: -f/-F (also in clusters and the old +5f form), --follow in any
// spelling, --retry, --pid, --sleep-interval.
bool tailFollows(const Stage& stage) {
  if (isFollowing(stage)) return true;
  for (std::size_t i = 1; i < stage.size(); ++i) {
    const std::string& t = stage[i].text;
    if (t.starts_with("--")) {
      std::string_view name = optionName(t);
      for (std::string_view option : {"--follow", "--retry", "--pid", "--sleep-interval"}) {
        if (abbreviates(name, option, 3)) return true;
      }
    } else if (t.starts_with("+") && t.find_first_of("fF") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// free that repeats: -s/-c (also in clusters), --seconds, --count, --repeat.
bool freeRepeats(const Stage& stage) {
  for (std::size_t i = 1; i < stage.size(); ++i) {
    const std::string& t = stage[i].text;
    if (t.starts_with("--")) {
      std::string_view name = optionName(t);
      if (abbreviates(name, "--seconds", 4) || abbreviates(name, "--count", 3) ||
          abbreviates(name, "--repeat", 3))
        return true;
    } else if (isShortCluster(t) && t.find_first_of("sc", 1) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool namesEnvironment(std::string_view format) { return format.find("env") != std::string_view::npos; }

// ps showing environments: the BSD modifier e (ps e, ps eww, ps auxe), or a format (-o, -O, o, O,
// --format) that names one. -e alone is "every process" and stays.
bool psShowsEnvironment(const Stage& stage) {
  // The options whose value follows, UNIX (dashed) and BSD style.
  constexpr std::string_view kDashedValue = "CGUgpqstuoO";
  constexpr std::string_view kBsdValue = "oOpUtqk";
  for (std::size_t i = 1; i < stage.size(); ++i) {
    const std::string& t = stage[i].text;
    if (t.starts_with("--")) {
      std::string_view name = optionName(t);
      if (abbreviates(name, "--format", 4) && namesEnvironment(longValue(stage, i))) return true;
      continue;
    }
    const bool dashed = t.starts_with("-");
    for (std::size_t k = dashed ? 1 : 0; k < t.size(); ++k) {
      char letter = t[k];
      if (!dashed && letter == 'e') return true;
      if ((dashed ? kDashedValue : kBsdValue).find(letter) == std::string_view::npos) continue;
      std::string_view value = k + 1 < t.size()       ? std::string_view(t).substr(k + 1)
                               : i + 1 < stage.size() ? std::string_view(stage[i + 1].text)
                                                      : std::string_view();
      if ((letter == 'o' || letter == 'O') && namesEnvironment(value)) return true;
      if (k + 1 >= t.size()) ++i;  // the next word was the value
      break;
    }
  }
  return false;
}

// `program --version` and its spellings, and nothing more.
bool onlyAsks(const Stage& stage, std::initializer_list<std::string_view> spellings) {
  if (stage.size() != 2) return false;
  return std::find(spellings.begin(), spellings.end(), stage[1].text) != spellings.end();
}

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Options of git log and show that print the changes themselves.
bool printsPatches(const Stage& stage) {
  for (std::size_t i = 2; i < stage.size(); ++i) {
    const std::string& t = stage[i].text;
    if (t == "--") break;
    if (t == "-p" || t == "-u" || t.starts_with("-U") || t.starts_with("-L") || t.starts_with("-G") ||
        t.starts_with("-S") || t.starts_with("--patch") || t.starts_with("--unified") ||
        t.starts_with("--word-diff") || t == "--color-words" || t == "--full-diff" || t == "--cc" ||
        t.starts_with("--diff-merges") || t == "-m" || t == "-c" || t == "--textconv") {
      return true;
    }
  }
  return false;
}

// A word that is no option: a revision (or REV:path) or a path.
bool hasPositional(const Stage& stage) {
  for (std::size_t i = 2; i < stage.size(); ++i) {
    const std::string& t = stage[i].text;
    if (t == "--") return false;  // only paths follow
    if (!t.starts_with("-")) return true;
  }
  return false;
}

// git show without a patch: only its summary (--stat, --name-only, --name-status, -s, …).
bool showsSummaryOnly(const Stage& stage) {
  for (std::size_t i = 2; i < stage.size(); ++i) {
    const std::string& t = stage[i].text;
    if (isOneOf(t, {"--stat", "--name-only", "--name-status", "-s", "--no-patch", "--shortstat", "--numstat",
                    "--summary"}))
      return !printsPatches(stage);
  }
  return false;
}

// The history is the project's past: it may hold files deleted long ago (a .env.production)
// that no name on the line shows. `git log` and `git show` run by themselves only without the
// changes' text, `git diff` only on the working tree and index (what cat reads anyway), never
// against a revision; `git show REV:path` asks.
bool isGitInspection(const Stage& stage) {
  if (stage.size() < 2) return false;
  const std::string& sub = stage[1].text;
  if (sub == "--version") return stage.size() == 2;
  if (!isOneOf(sub, {"status", "log", "diff", "show"})) return false;
  if (anyArgumentStartsWith(stage, "--output") || anyArgumentStartsWith(stage, "--ext-diff")) return false;
  if (sub == "log") return !printsPatches(stage);
  if (sub == "diff") return !hasPositional(stage) && !anyArgumentStartsWith(stage, "--no-index");
  if (sub == "show") return showsSummaryOnly(stage);
  return true;
}

bool isDockerInspection(const Stage& stage) {
  if (stage.size() < 2) return false;
  const std::string& sub = stage[1].text;
  if (sub == "--version") return stage.size() == 2;
  // inspect is left out: a container's record holds its environment.
  if (isOneOf(sub, {"ps", "images", "version", "info"})) return true;
  if (sub == "logs") return !isFollowing(stage);
  if (sub == "stats") return hasWord(stage, "--no-stream");
  return false;
}

bool isKestInspection(const Stage& stage) {
  if (stage.size() < 2) return false;
  const std::string& sub = stage[1].text;
  if (isOneOf(sub, {"apps", "ls", "list", "info", "status", "usage", "plans", "whoami", "balance", "version",
                    "doctor", "help", "--version"})) {
    return true;
  }
  if (sub == "logs") return !isFollowing(stage);
  if (sub == "env") return stage.size() >= 3 && stage[2].text == "list";
  return false;
}

bool isInspection(const Stage& stage) {
  const Word& program = stage.front();
  if (program.glob) return false;
  const std::string& p = program.text;
  if (isOneOf(p, {"ls", "pwd", "echo", "printf", "df", "du", "uptime", "wc"})) return true;
  if (p == "free") return !freeRepeats(stage);
  if (p == "ps") return !psShowsEnvironment(stage);
  if (p == "cat" || p == "head") return readsNamedFilesOnly(stage);
  if (p == "tail") return readsNamedFilesOnly(stage) && !tailFollows(stage);
  if (p == "grep") return readsNamedFilesOnly(stage) && !grepRecurses(stage) && !hasWord(stage, "recurse");
  if (p == "git") return isGitInspection(stage);
  if (p == "docker") return isDockerInspection(stage);
  if (p == "kest-container") return isKestInspection(stage);
  if (p == "node" || p == "npm") return onlyAsks(stage, {"-v", "--version"});
  if (p == "python" || p == "python3") return onlyAsks(stage, {"-V", "--version"});
  if (p == "go") return onlyAsks(stage, {"version"});
  if (p == "java") return onlyAsks(stage, {"-version", "--version"});
  return false;
}

// Names of secret files and folders, for the exact test and for matching a glob against.
constexpr std::array<std::string_view, 18> kSecretNames = {".kest",
                                                           ".ssh",
                                                           ".aws",
                                                           ".gnupg",
                                                           ".kube",
                                                           ".netrc",
                                                           ".git-credentials",
                                                           ".npmrc",
                                                           ".pypirc",
                                                           ".envrc",
                                                           "shadow",
                                                           "gshadow",
                                                           "environ",
                                                           ".pgpass",
                                                           ".my.cnf",
                                                           ".htpasswd",
                                                           ".vault-token",
                                                           ".docker-credentials"};
// What a glob is tried on besides those: the shapes of env files and keys.
constexpr std::array<std::string_view, 6> kSecretSamples = {".env",       ".env.local", "id_rsa",
                                                            "id_ed25519", "server.pem", "server.key"};

bool isSecretName(std::string_view name) {
  if (std::find(kSecretNames.begin(), kSecretNames.end(), name) != kSecretNames.end()) return true;
  if (name == ".env" || name.starts_with(".env.") || name.ends_with(".env")) return true;
  if (name.starts_with("id_")) return true;
  // Shell and client histories hold the passwords and tokens typed at them.
  if (name.ends_with("_history")) return true;
  return name.ends_with(".pem") || name.ends_with(".key") || name.ends_with(".p12") || name.ends_with(".pfx");
}

bool isGlob(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

// A glob with something besides wildcards in it ("*" alone names everything, as a plain
// listing does) that matches a secret name the way bash would (a leading dot matched only
// explicitly).
bool globNamesSecret(std::string_view name) {
  if (name.find_first_not_of("*?") == std::string_view::npos) return false;
  std::string pattern(name);
  auto matches = [&](std::string_view candidate) {
    return ::fnmatch(pattern.c_str(), std::string(candidate).c_str(), FNM_PERIOD | FNM_CASEFOLD) == 0;
  };
  return std::any_of(kSecretNames.begin(), kSecretNames.end(), matches) ||
         std::any_of(kSecretSamples.begin(), kSecretSamples.end(), matches);
}

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) {
      std::string part(path.substr(start, slash - start));
      for (char& c : part) c = asciiLower(c);
      parts.push_back(std::move(part));
    }
    start = slash + 1;
  }
  return parts;
}

}  // namespace

bool namesSecret(std::string_view word) {
  std::vector<std::string> parts = components(word);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool glob = isGlob(part);
    if (glob ? globNamesSecret(part) : isSecretName(part)) return true;
    // ~/.docker holds other things too; its config.json holds registry credentials.
    bool docker =
        glob ? ::fnmatch(part.c_str(), ".docker", FNM_PERIOD | FNM_CASEFOLD) == 0 : part == ".docker";
    if (docker) {
      if (i + 1 == parts.size()) return true;
      const std::string& next = parts[i + 1];
      if (next == "config.json" || (isGlob(next) && ::fnmatch(next.c_str(), "config.json", 0) == 0))
        return true;
    }
  }
  return false;
}

bool hasProgram(std::string_view line, std::string_view program) {
  std::optional<std::vector<Stage>> stages = splitPipeline(line);
  if (!stages) return false;
  return std::any_of(stages->begin(), stages->end(),
                     [&](const Stage& stage) { return stage.front().text == program; });
}

std::vector<std::string> namedFiles(std::string_view line) {
  std::vector<std::string> files;
  std::optional<std::vector<Stage>> stages = splitPipeline(line);
  if (!stages) return files;
  for (const Stage& stage : *stages) {
    const std::string& p = stage.front().text;
    if (!isOneOf(p, {"cat", "head", "tail", "grep", "wc"})) continue;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < stage.size(); ++i) {
      const std::string& t = stage[i].text;
      if (!optionsEnded && t == "--") {
        optionsEnded = true;
      } else if (optionsEnded || !t.starts_with("-")) {
        files.push_back(t);
      }
    }
  }
  return files;
}

ExecutionVerdict judgeCommand(std::string_view line) {
  // Secrets are looked for in the loosest reading of the line: quotes and escapes dropped (bash
  // joins `.ke''st` into .kest), split at everything that can end a path in any shell or
  // interpreter syntax, so also `open('/home/u/.ssh/id_rsa')` and `a && cat .env` are seen.
  std::string loose;
  for (char c : line) {
    if (c != '\'' && c != '"' && c != '\\') loose += c;
  }
  std::size_t start = 0;
  constexpr std::string_view kBreaks = " \t\r\n;|&<>()`=:,{}$";
  while (start < loose.size()) {
    std::size_t end = loose.find_first_of(kBreaks, start);
    if (end == std::string::npos) end = loose.size();
    if (end > start && namesSecret(std::string_view(loose).substr(start, end - start))) {
      return ExecutionVerdict::AskSecret;
    }
    start = end + 1;
  }
  std::optional<std::vector<Stage>> stages = splitPipeline(line);
  if (!stages) return ExecutionVerdict::Ask;
  for (const Stage& stage : *stages) {
    if (!isInspection(stage)) return ExecutionVerdict::Ask;
  }
  return ExecutionVerdict::Automatic;
}

}  // namespace kest
