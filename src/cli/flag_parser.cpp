#include "cli/flag_parser.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/ascii.h"
#include "util/parse_int.h"
#include "util/quote.h"

namespace kest {
namespace {

std::string displayName(const FlagDefinition& flag) {
  if (flag.shortName()) return std::string("-") + flag.shortName() + ", --" + flag.longName();
  return "--" + flag.longName();
}

std::optional<bool> parseBool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return std::nullopt;
}

// An int flag's value: decimal digits after an optional sign. A refusal says why in the words
// command lines have always used for it ("invalid syntax", "value out of range"); scripts match
// on the whole message.
std::optional<int> intFlagValue(std::string_view text, std::string& why) {
  const LeadingInt<int> read = readLeadingInt<int>(text);
  if (read.length != text.size() || (!read.value && !read.outOfRange)) {
    why = "invalid syntax";
    return std::nullopt;
  }
  if (read.outOfRange) {
    why = "value out of range";
    return std::nullopt;
  }
  return read.value;
}

// One pass over the words: flags with their raw values, help values, positional words, and the
// first refusal of each kind.
class LineReader {
 public:
  LineReader(const std::vector<const FlagDefinition*>& flags, const std::vector<std::string>& args)
      : flags_(flags), args_(args) {}

  // False when an unknown flag or a bad flag syntax stopped the reading (error() says which).
  bool read() {
    for (next_ = 0; next_ < args_.size();) {
      const std::string& arg = args_[next_++];
      if (arg == "--") {
        wordsBeforeDash_ = words_.size();
        words_.insert(words_.end(), args_.begin() + static_cast<std::ptrdiff_t>(next_), args_.end());
        break;
      }
      if (arg.size() < 2 || arg[0] != '-') {
        words_.push_back(arg);
        continue;
      }
      bool known = arg[1] == '-' ? readLong(arg) : readShorts(arg);
      if (!known) return false;
    }
    return true;
  }

  const std::string& error() const { return error_; }
  const std::string& missingValue() const { return missingValue_; }
  const std::vector<std::pair<const FlagDefinition*, std::string>>& given() const { return given_; }
  const std::vector<std::string>& helpValues() const { return helpValues_; }
  std::vector<std::string>& words() { return words_; }
  std::optional<std::size_t> wordsBeforeDash() const { return wordsBeforeDash_; }

 private:
  const FlagDefinition* longFlag(const std::string& name) const {
    for (const FlagDefinition* f : flags_)
      if (f->longName() == name) return f;
    return nullptr;
  }
  const FlagDefinition* shortFlag(char c) const {
    for (const FlagDefinition* f : flags_)
      if (f->shortName() == c) return f;
    return nullptr;
  }

  // The next word as a flag's value; nothing at the end of the line.
  std::optional<std::string> nextWord() {
    if (next_ >= args_.size()) return std::nullopt;
    return args_[next_++];
  }

  // "--name", "--name=value".
  bool readLong(const std::string& arg) {
    const std::string body = arg.substr(2);
    if (body[0] == '-' || body[0] == '=') {
      error_ = "bad flag syntax: " + arg;
      return false;
    }
    const auto eq = body.find('=');
    const std::string name = body.substr(0, eq);
    std::optional<std::string> inlineValue;
    if (eq != std::string::npos) inlineValue = body.substr(eq + 1);
    if (name == "help") {
      // "--help=" with nothing after the "=" is --help.
      helpValues_.push_back(inlineValue && !inlineValue->empty() ? *inlineValue : "true");
      return true;
    }
    const FlagDefinition* flag = longFlag(name);
    if (flag == nullptr) {
      error_ = "unknown flag: --" + name;
      return false;
    }
    if (flag->isSwitch()) {
      // Like --help: "--yes=" is --yes, and the next word is never its value.
      given_.emplace_back(flag, inlineValue && !inlineValue->empty() ? *inlineValue : "true");
      return true;
    }
    std::optional<std::string> value = inlineValue ? inlineValue : nextWord();
    if (!value) {
      missingValue_ = "flag needs an argument: " + arg;
      return true;
    }
    given_.emplace_back(flag, std::move(*value));
    return true;
  }

  // "-n value", "-nvalue", "-n=value", "-hn value".
  bool readShorts(const std::string& arg) {
    for (std::size_t i = 1; i < arg.size(); ++i) {
      const char c = arg[i];
      // -h is a switch: it takes no value in the short form, so a "=" after it reads as the
      // next flag letter (and is refused as unknown).
      if (c == 'h') {
        helpValues_.push_back("true");
        continue;
      }
      const bool assigned = i + 1 < arg.size() && arg[i + 1] == '=';
      const FlagDefinition* flag = shortFlag(c);
      if (flag == nullptr) {
        error_ = std::string("unknown shorthand flag: '") + c + "' in " + arg;
        return false;
      }
      if (flag->isSwitch()) {
        // A switch letter may stand before another, as -h does ("-yo json"); "-y=false" sets it.
        if (assigned) {
          given_.emplace_back(flag, arg.substr(i + 2));
          return true;
        }
        given_.emplace_back(flag, "true");
        continue;
      }
      std::optional<std::string> value;
      if (assigned) {
        value = arg.substr(i + 2);
      } else if (i + 1 < arg.size()) {
        value = arg.substr(i + 1);
      } else {
        value = nextWord();
      }
      if (!value) {
        missingValue_ = std::string("flag needs an argument: '") + c + "' in " + arg;
        return true;
      }
      given_.emplace_back(flag, std::move(*value));
      return true;
    }
    return true;
  }

  const std::vector<const FlagDefinition*>& flags_;
  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  std::vector<std::pair<const FlagDefinition*, std::string>> given_;
  std::vector<std::string> helpValues_;
  std::vector<std::string> words_;
  std::optional<std::size_t> wordsBeforeDash_;
  std::string error_;
  std::string missingValue_;
};

}  // namespace

FlagParse parseFlags(const std::vector<const FlagDefinition*>& flags, const std::vector<std::string>& args,
                     FlagValues& values) {
  FlagParse result;
  LineReader reader(flags, args);
  if (!reader.read()) {
    result.error = reader.error();
    return result;
  }
  if (!reader.missingValue().empty()) {
    result.error = reader.missingValue();
    return result;
  }
  for (const auto& raw : reader.helpValues()) {
    auto value = parseBool(raw);
    if (!value) {
      result.error = "invalid argument " + goQuote(raw) +
                     " for \"-h, --help\" flag: strconv.ParseBool: parsing " + goQuote(raw) +
                     ": invalid syntax";
      return result;
    }
    result.help = *value;
  }

  // Check every value first, then store: a refused line leaves the values as they were.
  std::vector<std::pair<const FlagDefinition*, FlagValue>> parsed;
  for (const auto& [flag, raw] : reader.given()) {
    if (flag->isSwitch()) {
      auto on = parseBool(raw);
      if (!on) {
        result.error = "invalid argument " + goQuote(raw) + " for " + goQuote(displayName(*flag)) +
                       " flag: strconv.ParseBool: parsing " + goQuote(raw) + ": invalid syntax";
        return result;
      }
      parsed.emplace_back(flag, *on);
      continue;
    }
    if (!flag->takesInt()) {
      parsed.emplace_back(flag, raw);
      continue;
    }
    std::string why;
    std::optional<int> number = intFlagValue(raw, why);
    if (!number) {
      result.error = "invalid argument " + goQuote(raw) + " for " + goQuote(displayName(*flag)) +
                     " flag: strconv.ParseInt: parsing " + goQuote(raw) + ": " + why;
      return result;
    }
    parsed.emplace_back(flag, *number);
  }
  for (auto& [flag, value] : parsed) values.set(*flag, std::move(value));
  result.words = std::move(reader.words());
  result.wordsBeforeDash = reader.wordsBeforeDash();
  return result;
}

}  // namespace kest
