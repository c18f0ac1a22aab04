// The zsh completion script: the same walk over the words as the bash script, with the
// one-line help texts shown beside subcommands and flags.
#include "cli/completion.h"
#include "cli/completion_model.h"
#include "util/quote.h"

namespace kest {

namespace {

// "name:description" for _describe; a colon inside the name must be escaped.
std::string describeItem(const std::string& name, const std::string& description) {
  // The description stays as it is, since the first unescaped colon does the splitting. The name
  // a:b with the text c gives 'a\:b:c'.
  std::string escaped;
  for (char c : name) {
    if (c == ':') escaped += '\\';
    escaped += c;
  }
  return shellQuote(escaped + ":" + description);
}

}  // namespace

// Writes generated lookup functions followed by a fixed driver. Single answers come back in REPLY,
// lists in the arrays reply and reply2, so that descriptions containing blanks stay whole.
std::string zshCompletion(const CommandDefinition& root) {
  const auto nodes = completion::nodes(root);
  std::string s;
  // This must stay the first line: compinit reads the first line of a file on the function path to
  // learn which command it completes.
  s += "#compdef kest-container\n";
  s += "# zsh completion for kest-container\n\n";

  s += "# REPLY: the command path reached from path $1 by the word $2; empty when $2 names no subcommand.\n";
  // Path and word are joined into one key, so set under env is looked up as "env|set" and env at
  // the root as "|env".
  s += "__kest_container_child() {\n  case \"$1|$2\" in\n";
  for (const auto& node : nodes) {
    for (const CommandDefinition* shown : node.command->shownChildren()) {
      const CommandDefinition& child = *shown;
      std::string patterns = shellQuote(node.path + "|" + child.name());
      // Aliases share the branch of the real name and give its path, so no later lookup meets an
      // alias in a path.
      for (const auto& alias : child.aliases) patterns += "|" + shellQuote(node.path + "|" + alias);
      s += "    (" + patterns + ") REPLY=" + shellQuote(completion::childPath(node.path, child)) + " ;;\n";
    }
  }
  s += "    (*) REPLY='' ;;\n  esac\n}\n\n";

  s += "# Succeeds when the flag $2 of the command at path $1 takes a value.\n";
  s += "__kest_container_takes_value() {\n  case \"$1|$2\" in\n";
  for (const auto& node : nodes) {
    for (const auto& flag : node.flags) {
      // Flags of the root that hold everywhere are skipped here and follow once, with a wildcard
      // in place of the path.
      if (!flag.takesValue || flag.global) continue;
      std::string patterns = shellQuote(node.path + "|--" + flag.longName);
      if (flag.shortName) patterns += "|" + shellQuote(node.path + "|-" + std::string(1, flag.shortName));
      s += "    (" + patterns + ") return 0 ;;\n";
    }
  }
  for (const auto& flag : nodes.front().flags) {
    if (!flag.takesValue || !flag.global) continue;
    // The unquoted star matches any path, including the empty one of the root; the quoted part
    // after it is compared literally.
    std::string patterns = "*'|--" + flag.longName + "'";
    if (flag.shortName) patterns += "|*'|-" + std::string(1, flag.shortName) + "'";
    s += "    (" + patterns + ") return 0 ;;\n";
  }
  s += "  esac\n  return 1\n}\n\n";

  s += "# reply: the flags of the command at path $1, as name:description.\n";
  s += "__kest_container_flags() {\n  case \"$1\" in\n";
  for (const auto& node : nodes) {
    std::string items;
    for (const auto& flag : node.flags) {
      items += " " + describeItem("--" + flag.longName, flag.help);
      if (flag.shortName) items += " " + describeItem("-" + std::string(1, flag.shortName), flag.help);
    }
    // Each item was added with a blank in front, which substr(1) drops. The help flag in each node
    // guarantees at least one item; on an empty string substr(1) would throw.
    s += "    (" + shellQuote(node.path) + ") reply=(" + items.substr(1) + ") ;;\n";
  }
  s += "    (*) reply=() ;;\n  esac\n}\n\n";

  s += "# reply: the subcommands of the command at path $1 (name:description); reply2: their aliases.\n";
  s += "__kest_container_commands() {\n  case \"$1\" in\n";
  for (const auto& node : nodes) {
    // Besides saving an empty branch, this keeps items from being empty at the substr(1) below.
    if (node.command->shownChildren().empty()) continue;
    std::string items, aliases;
    for (const CommandDefinition* child : node.command->shownChildren()) {
      items += " " + describeItem(child->name(), child->shortHelp);
      // An alias is described by the help text of its command.
      for (const auto& alias : child->aliases) aliases += " " + describeItem(alias, child->shortHelp);
    }
    // A command may have children without aliases, so the alias list is tested before its leading
    // blank is cut.
    s += "    (" + shellQuote(node.path) + ") reply=(" + items.substr(1) + "); reply2=(" +
         (aliases.empty() ? "" : aliases.substr(1)) + ") ;;\n";
  }
  s += "    (*) reply=(); reply2=() ;;\n  esac\n}\n\n";

  s += "# reply: the values the flag $1 accepts, when it has a fixed set.\n";
  s += "__kest_container_flag_values() {\n  case \"$1\" in\n";
  for (const auto& flag : nodes.front().flags) {
    if (flag.values.empty()) continue;
    std::string patterns = shellQuote("--" + flag.longName);
    if (flag.shortName) patterns += "|" + shellQuote("-" + std::string(1, flag.shortName));
    // The values are left unquoted on purpose of the array syntax: the blanks between them
    // separate the elements, so "a b" becomes two offers.
    s += "    (" + patterns + ") reply=(" + flag.values + ") ;;\n";
  }
  s += "    (*) reply=() ;;\n  esac\n}\n\n";

  // zsh counts words from 1 and the program is the first, so the loop starts at 2 and stops before
  // CURRENT, the word being typed. For "env se" CURRENT is 3: env sets the path, and "se" is
  // completed from its children. The arrays are local to the driver but visible to the helpers it
  // calls. A word such as "--output=js" arrives whole, so the flag is cut off at the "=" for the
  // lookup, and compset then removes that prefix so that matching sees just "js". Aliases are
  // tried when describing the commands has added no match.
  s += R"(_kest_container() {
  local cmdpath='' word pending='' REPLY i
  local -a reply reply2
  local skip=0 settled=0 positional=0
  for (( i = 2; i < CURRENT; i++ )); do
    word=${words[i]}
    if (( skip > 0 )); then
      (( skip-- ))
      continue
    fi
    (( positional )) && continue
    case $word in
      (--) positional=1; continue ;;
      (-*=*) continue ;;
      (-?*)
        if __kest_container_takes_value "$cmdpath" "$word"; then
          pending=$word
          skip=1
        fi
        continue ;;
    esac
    (( settled )) && continue
    __kest_container_child "$cmdpath" "$word"
    if [[ -n $REPLY ]]; then
      cmdpath=$REPLY
    else
      settled=1
    fi
  done

  local cur=${words[CURRENT]}
  (( positional )) && return 1
  if (( skip > 0 )); then
    __kest_container_flag_values "$pending"
    (( ${#reply} )) && compadd -a reply
    return
  fi
  if [[ $cur == --*=* ]]; then
    __kest_container_flag_values "${cur%%=*}"
    compset -P '*='
    (( ${#reply} )) && compadd -a reply
    return
  fi
  if [[ $cur == -* ]]; then
    __kest_container_flags "$cmdpath"
    _describe -t flags 'flag' reply
    return
  fi
  (( settled )) && return 1
  __kest_container_commands "$cmdpath"
  _describe -t commands 'command' reply && return 0
  (( ${#reply2} )) && _describe -t aliases 'alias' reply2
}

if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
  # Autoloaded from a file named _kest-container on $fpath.
  _kest_container "$@"
else
  compdef _kest_container kest-container
fi
)";
  return s;
}

}  // namespace kest
