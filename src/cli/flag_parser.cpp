#include "cli/flag_parser.h"

#include <CLI/CLI.hpp>

#include <climits>
#include <functional>
#include <optional>

#include "cli/go_strconv.h"

namespace kest {
namespace {

bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

std::string displayName(const FlagSpec& flag) {
  if (flag.shortName) return std::string("-") + flag.shortName + ", --" + flag.longName;
  return "--" + flag.longName;
}

// "--name=value" and "-n=value" become two words, so an empty value after "=" stays empty
// instead of taking the next word.
std::vector<std::string> splitAssignments(const std::vector<std::string>& args,
                                          const std::vector<FlagSpec>& flags) {
  auto takesValueLong = [&](const std::string& name) {
    for (const auto& f : flags)
      if (f.longName == name) return true;
    return false;
  };
  auto takesValueShort = [&](char c) {
    for (const auto& f : flags)
      if (f.shortName == c) return true;
    return false;
  };
  std::vector<std::string> out;
  bool positionalOnly = false;
  for (const auto& a : args) {
    if (positionalOnly || a == "--") {
      positionalOnly = true;
      out.push_back(a);
      continue;
    }
    auto eq = a.find('=');
    if (startsWith(a, "--") && eq != std::string::npos && takesValueLong(a.substr(2, eq - 2))) {
      out.push_back(a.substr(0, eq));
      out.push_back(a.substr(eq + 1));
    } else if (!startsWith(a, "--") && a.size() >= 3 && a[0] == '-' && a[2] == '=' && takesValueShort(a[1])) {
      out.push_back(a.substr(0, 2));
      out.push_back(a.substr(3));
    } else {
      out.push_back(a);
    }
  }
  return out;
}

// The argument that held an unknown short flag CLI11 reports on its own ("-x" out of "-hx").
std::string originalShortArg(const std::vector<std::string>& args, const std::string& reported) {
  const std::string tail = reported.substr(1);
  for (const auto& a : args) {
    if (a == "--") break;
    if (a.size() >= 2 && a[0] == '-' && a[1] != '-' && a.size() > tail.size() &&
        a.compare(a.size() - tail.size(), tail.size(), tail) == 0)
      return a;
  }
  return reported;
}

std::string unknownFlagMessage(const std::string& arg, const std::vector<std::string>& args) {
  if (startsWith(arg, "---") || arg == "--=" || startsWith(arg, "--=")) return "bad flag syntax: " + arg;
  if (startsWith(arg, "--")) return "unknown flag: " + arg.substr(0, arg.find('='));
  std::string original = originalShortArg(args, arg);
  return std::string("unknown shorthand flag: '") + arg[1] + "' in " + original;
}

std::optional<bool> parseBool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return false;
  return std::nullopt;
}

}  // namespace

FlagParse parseFlags(const CommandSpec& command, const std::vector<std::string>& args, Session& session) {
  FlagParse result;

  std::vector<FlagSpec> flags = command.flags;
  flags.push_back(outputFlag());

  CLI::App app{"", command.name()};
  app.set_help_flag();
  app.allow_extras();
  std::vector<CLI::Option*> options;
  for (const auto& flag : flags) {
    std::string names = "--" + flag.longName;
    if (flag.shortName) names = std::string("-") + flag.shortName + "," + names;
    options.push_back(app.add_option(names)->expected(1)->allow_extra_args(false)->multi_option_policy(
        CLI::MultiOptionPolicy::TakeAll));
  }
  CLI::Option* help = app.add_flag("-h,--help")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  const std::vector<std::string> split = splitAssignments(args, flags);
  std::vector<std::string> reversed(split.rbegin(), split.rend());
  std::string parseError;
  try {
    app.parse(std::move(reversed));
  } catch (const CLI::ArgumentMismatch&) {
    // A flag that needs a value ended the line: it is the last argument.
    const std::string& last = split.back();
    parseError = startsWith(last, "--")
                     ? "flag needs an argument: " + last
                     : std::string("flag needs an argument: '") + last.back() + "' in " + last;
  } catch (const CLI::ParseError& e) {
    parseError = e.what();
  }

  // Unknown flags come before anything else that went wrong (they stand earlier on the line
  // than a flag left without its value).
  bool afterMarker = false;
  for (const auto& word : app.remaining()) {
    if (!afterMarker && word == "--") {
      afterMarker = true;
      continue;
    }
    if (!afterMarker && word.size() > 1 && word[0] == '-') {
      result.error = unknownFlagMessage(word, args);
      return result;
    }
    result.words.push_back(word);
  }
  if (!parseError.empty()) {
    result.error = parseError;
    return result;
  }

  for (const auto& raw : help->results()) {
    auto value = parseBool(raw);
    if (!value) {
      result.error = "invalid argument " + goQuote(raw) +
                     " for \"-h, --help\" flag: strconv.ParseBool: parsing " + goQuote(raw) +
                     ": invalid syntax";
      return result;
    }
    result.help = *value;
  }

  // Check every value first, then store: a refused line leaves the session as it was.
  std::vector<std::function<void()>> stores;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const FlagSpec& flag = flags[i];
    for (const auto& raw : options[i]->results()) {
      if (auto member = std::get_if<int Session::*>(&flag.target)) {
        IntParse parsed = parseFlagInt(raw, INT_MIN, INT_MAX);
        if (!parsed.ok) {
          result.error = "invalid argument " + goQuote(raw) + " for " + goQuote(displayName(flag)) +
                         " flag: " + parsed.error;
          return result;
        }
        int value = static_cast<int>(parsed.value);
        stores.push_back([&session, member = *member, value] { session.*member = value; });
      } else {
        auto text = std::get<std::string Session::*>(flag.target);
        stores.push_back([&session, text, raw] { session.*text = raw; });
      }
    }
  }
  for (auto& store : stores) store();
  return result;
}

}  // namespace kest
