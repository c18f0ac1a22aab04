// Reads the flags and positional words that follow a command's name. The rules and messages are
// those of cobra-style command lines (spf13/pflag), which the tool's users and scripts know:
//
//   --name value, --name=value        a long flag; "--name=" gives the empty value
//   -n value, -nvalue, -n=value       a short flag; "-n=" gives the empty value
//   -hn value                         short flags combined: -h (the only flag without a value)
//                                     may stand before another letter
//   --help, -h, --help=false          help, a boolean (strconv.ParseBool's words); "--help="
//                                     is --help, and -h takes no "=value" ("-h=1" is refused
//                                     as the unknown shorthand flag '=')
//   --                                ends the flags: every later word is positional
//   -, words not starting with "-"    positional words; flags may stand anywhere among them
//
// A flag that takes a value takes the next word whole, whatever it looks like ("--token --output"
// gives the token "--output", "-o --output=" the value "--output="); a later occurrence of a flag
// wins. An unknown short flag is named with the word that holds it ("-hx"). The refusals, first found
// first: "bad flag syntax: ---x", "unknown flag: --foo", "unknown shorthand flag: 'x' in -hx"
// (whichever stands first on the line), then "flag needs an argument: --token" /
// "flag needs an argument: 't' in -t" (the line's last word), then an invalid --help value,
// then an int flag's invalid value ("invalid argument \"abc\" for \"-p, --port\" flag:
// strconv.ParseInt: parsing \"abc\": invalid syntax"). An int flag takes decimal digits after
// an optional sign.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/flags.h"

namespace kest {

struct FlagParse {
  bool help = false;               // -h/--help was given (and not turned off again)
  std::vector<std::string> words;  // positional words, in order
  // How many of `words` stood before a "--"; nothing when the line had none.
  std::optional<std::size_t> wordsBeforeDash;
  std::string error;  // why the line was refused; empty when it was read

  // The words as the action of a command that takes a command line after "--" gets them
  // (CommandDefinition::commandAfterDash): a "--" word where the line had it.
  std::vector<std::string> wordsWithDash() const {
    std::vector<std::string> out = words;
    if (wordsBeforeDash) out.insert(out.begin() + static_cast<std::ptrdiff_t>(*wordsBeforeDash), "--");
    return out;
  }
};

// Reads `args` against `flags` (every flag the command accepts: its own and the persistent
// ones of the commands above it) and -h/--help. The values are stored into `values` only when
// the whole line was read, so a refused line leaves them as they were.
FlagParse parseFlags(const std::vector<const FlagDefinition*>& flags, const std::vector<std::string>& args,
                     FlagValues& values);

}  // namespace kest
