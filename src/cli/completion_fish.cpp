// The fish completion script: a helper finds the command being typed (the same walk as the
// bash script), and each completion is offered only at its command's path.
#include "cli/completion.h"
#include "cli/completion_model.h"

namespace kest {

namespace {

// The text in fish's single quotes (backslash and quote escaped).
std::string fishQuote(const std::string& text) {
  // Unlike the POSIX shells, fish accepts these two escapes inside single quotes, so it's becomes
  // 'it\'s' and the quotes need not be closed and reopened.
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

// Writes two lookup functions, a fixed part that works out the current path, and then one complete
// line for each subcommand and flag of each node. Fish itself filters those lines by their
// conditions.
std::string fishCompletion(const CommandDefinition& root) {
  const auto nodes = completion::nodes(root);
  std::string s;
  s += "# fish completion for kest-container\n";
  s += "# Load it with: kest-container completion fish | source\n\n";

  s += "# The command path reached from path $argv[1] by the word $argv[2]; nothing when it names no "
       "subcommand.\n";
  // Fish functions hand back text by printing it, so the match is echoed and the caller captures
  // it. There is no default branch: an unknown word prints nothing, which the caller reads as no
  // subcommand.
  s += "function __kest_container_child\n    switch \"$argv[1]|$argv[2]\"\n";
  for (const auto& node : nodes) {
    for (const CommandDefinition* shown : node.command->shownChildren()) {
      const CommandDefinition& child = *shown;
      std::string patterns = fishQuote(node.path + "|" + child.name());
      // Alternatives of a fish case are separated by blanks, not by bars, so the bar in the key
      // needs no special care.
      for (const auto& alias : child.aliases) patterns += " " + fishQuote(node.path + "|" + alias);
      s += "        case " + patterns + "\n            echo " +
           fishQuote(completion::childPath(node.path, child)) + "\n";
    }
  }
  s += "    end\nend\n\n";

  s += "# Succeeds when the flag $argv[2] of the command at path $argv[1] takes a value.\n";
  s += "function __kest_container_takes_value\n    switch \"$argv[1]|$argv[2]\"\n";
  for (const auto& node : nodes) {
    for (const auto& flag : node.flags) {
      // Global flags would repeat at each path; the loop over the root's flags below covers them
      // with one wildcard pattern each.
      if (!flag.takesValue || flag.global) continue;
      std::string patterns = fishQuote(node.path + "|--" + flag.longName);
      if (flag.shortName) patterns += " " + fishQuote(node.path + "|-" + std::string(1, flag.shortName));
      s += "        case " + patterns + "\n            return 0\n";
    }
  }
  for (const auto& flag : nodes.front().flags) {
    if (!flag.takesValue || !flag.global) continue;
    // The star is inside the quotes here, because fish's switch applies wildcards to quoted
    // patterns too.
    std::string patterns = "'*|--" + flag.longName + "'";
    if (flag.shortName) patterns += " '*|-" + std::string(1, flag.shortName) + "'";
    s += "        case " + patterns + "\n            return 0\n";
  }
  s += "    end\n    return 1\nend\n\n";

  // The tokens end before the word under the cursor, and the program's name is dropped first. Fish
  // keeps "--flag=value" as one token, so skip needs no more than 0 and 1. For "env --app x set",
  // with --app taking a value, env becomes the path, x is skipped and set extends the path to "env
  // set". The variable is quoted where it is passed on, since an empty path must still arrive as
  // an argument.
  s += R"(# The command path of the words before the cursor: "" for the program itself, "env", "env set".
function __kest_container_path
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l cmdpath ''
    set -l skip 0
    set -l settled 0
    for word in $tokens
        if test $skip -eq 1
            set skip 0
            continue
        end
        if test "$word" = '--'
            break
        end
        if string match -q -- '-*=*' $word
            continue
        end
        if string match -q -- '-?*' $word
            if __kest_container_takes_value "$cmdpath" $word
                set skip 1
            end
            continue
        end
        if test $settled -eq 1
            continue
        end
        set -l next (__kest_container_child "$cmdpath" $word)
        if test -n "$next"
            set cmdpath $next
        else
            set settled 1
        end
    end
    echo $cmdpath
end

# Succeeds when the words before the cursor name the command at path $argv[1].
function __kest_container_at
    set -l current (__kest_container_path)
    test "$current" = "$argv[1]"
end

complete -c kest-container -f
)";

  for (const auto& node : nodes) {
    // Quoted twice, because fish evaluates the condition as a command of its own. For env the
    // inner step gives 'env' and the outer one escapes those quotes; for the root an empty quoted
    // argument survives instead of vanishing.
    const std::string condition = fishQuote("__kest_container_at " + fishQuote(node.path));
    for (const CommandDefinition* child : node.command->shownChildren())
      s += "complete -c kest-container -n " + condition + " -a " + fishQuote(child->name()) + " -d " +
           fishQuote(child->shortHelp) + "\n";
    // The node's list already includes inherited persistent flags, so each path gets complete
    // lines of its own and needs no wildcard.
    for (const auto& flag : node.flags) {
      s += "complete -c kest-container -n " + condition;
      if (flag.shortName) s += " -s " + std::string(1, flag.shortName);
      s += " -l " + flag.longName;
      // -x makes the flag require a value and keeps file names out of the offers; a fixed set of
      // values is added below.
      if (flag.takesValue) s += " -x";
      if (!flag.values.empty()) s += " -a " + fishQuote(flag.values);
      s += " -d " + fishQuote(flag.help) + "\n";
    }
  }
  return s;
}

}  // namespace kest
