// The bash completion script. It walks the words before the cursor the way the command line
// is read (flags anywhere, a flag's value skipped, "--" ending the flags) to find the command
// being typed, then offers its subcommands, its flags or a flag's values.
#include "cli/completion.h"
#include "cli/completion_model.h"
#include "util/quote.h"

namespace kest {

// Writes lookup functions generated from the tree, then a fixed driver that calls them. The
// lookups are case statements keyed by command path, and they answer through REPLY, which spares a
// subshell for each call.
std::string bashCompletion(const CommandDefinition& root) {
  const auto nodes = completion::nodes(root);
  std::string s;
  s += "# bash completion for kest-container\n";
  s += "# Load it with: source <(kest-container completion bash)\n\n";

  s += "# REPLY: the command path reached from path $1 by the word $2; empty when $2 names no subcommand.\n";
  // The key joins path and word with a bar, so one case statement covers the whole tree. Under env
  // the word set is looked up as "env|set"; at the root, whose path is empty, env is "|env".
  s += "__kest_container_child()\n{\n    case \"$1|$2\" in\n";
  for (const auto& node : nodes) {
    for (const CommandDefinition* shown : node.command->shownChildren()) {
      const CommandDefinition& child = *shown;
      std::string patterns = shellQuote(node.path + "|" + child.name());
      // An alias leads to the same path as the name. The other tables therefore need entries for
      // the real names only.
      for (const auto& alias : child.aliases) patterns += "|" + shellQuote(node.path + "|" + alias);
      s += "        " + patterns + ") REPLY=" + shellQuote(completion::childPath(node.path, child)) + " ;;\n";
    }
  }
  s += "        *) REPLY='' ;;\n    esac\n}\n\n";

  s += "# Succeeds when the flag $2 of the command at path $1 takes a value.\n";
  s += "__kest_container_takes_value()\n{\n    case \"$1|$2\" in\n";
  for (const auto& node : nodes) {
    for (const auto& flag : node.flags) {
      // The root's persistent flags appear in the list of each node, so they are left out here and
      // written once below with a wildcard path.
      if (!flag.takesValue || flag.global) continue;
      std::string patterns = shellQuote(node.path + "|--" + flag.longName);
      if (flag.shortName) patterns += "|" + shellQuote(node.path + "|-" + std::string(1, flag.shortName));
      s += "        " + patterns + ") return 0 ;;\n";
    }
  }
  // The first node is the root, and its list holds all the global flags.
  for (const auto& flag : nodes.front().flags) {
    if (!flag.takesValue || !flag.global) continue;
    // The star stands outside the quotes so that it matches any path, while the bar inside them
    // stays a literal character. For a flag named output the pattern is *'|--output'.
    std::string patterns = "*'|--" + flag.longName + "'";
    if (flag.shortName) patterns += "|*'|-" + std::string(1, flag.shortName) + "'";
    s += "        " + patterns + ") return 0 ;;\n";
  }
  s += "    esac\n    return 1\n}\n\n";

  s += "# REPLY: the flags of the command at path $1.\n";
  s += "__kest_container_flags()\n{\n    case \"$1\" in\n";
  for (const auto& node : nodes) {
    std::string words;
    for (const auto& flag : node.flags) {
      // The list is never empty, because each node starts with the help flag.
      words += (words.empty() ? "--" : " --") + flag.longName;
      if (flag.shortName) words += " -" + std::string(1, flag.shortName);
    }
    s += "        " + shellQuote(node.path) + ") REPLY=" + shellQuote(words) + " ;;\n";
  }
  s += "        *) REPLY='' ;;\n    esac\n}\n\n";

  s += "# REPLY: the subcommand names of the command at path $1; REPLY2: their aliases.\n";
  s += "__kest_container_commands()\n{\n    case \"$1\" in\n";
  for (const auto& node : nodes) {
    // A command without shown children falls to the default branch, which clears both variables.
    if (node.command->shownChildren().empty()) continue;
    s += "        " + shellQuote(node.path) + ") REPLY=" + shellQuote(completion::childNames(*node.command)) +
         "; REPLY2=" + shellQuote(completion::childAliases(*node.command)) + " ;;\n";
  }
  s += "        *) REPLY=''; REPLY2='' ;;\n    esac\n}\n\n";

  s += "# REPLY: the values the flag $1 accepts, when it has a fixed set.\n";
  s += "__kest_container_flag_values()\n{\n    case \"$1\" in\n";
  // This lookup gets a flag without a path, so it is filled from the root's flags, whose meaning
  // does not depend on the command.
  for (const auto& flag : nodes.front().flags) {
    if (flag.values.empty()) continue;
    std::string patterns = shellQuote("--" + flag.longName);
    if (flag.shortName) patterns += "|" + shellQuote("-" + std::string(1, flag.shortName));
    s += "        " + patterns + ") REPLY=" + shellQuote(flag.values) + " ;;\n";
  }
  s += "        *) REPLY='' ;;\n    esac\n}\n\n";

  // The driver keeps REPLY and REPLY2 local; bash's dynamic scoping lets the helpers set them
  // without touching the user's shell. For "env se" the loop turns env into the path env, and "se"
  // is then matched against the children of env. The first word that names no child sets settled,
  // after which later words cannot change the path. With "--output=js" bash delivers three words:
  // skip goes from 2 to 1 at the "=", is still above 0 at the cursor, and so values are offered.
  // The raw string ends at the first closing parenthesis followed by a double quote, so the script
  // must not contain that pair.
  s += R"(_kest_container()
{
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local cmdpath='' word pending='' REPLY REPLY2 i
    local skip=0 settled=0 positional=0
    COMPREPLY=()
    for (( i = 1; i < COMP_CWORD; i++ )); do
        word="${COMP_WORDS[i]}"
        if (( skip > 0 )); then
            skip=$(( skip - 1 ))
            continue
        fi
        (( positional )) && continue
        case "$word" in
            --) positional=1; continue ;;
            -*=*|=) continue ;;
            -?*)
                if __kest_container_takes_value "$cmdpath" "$word"; then
                    pending="$word"
                    skip=1
                    # bash splits "--flag=value" at the "=": skip both parts.
                    [[ "${COMP_WORDS[i+1]}" == "=" ]] && skip=2
                fi
                continue ;;
        esac
        (( settled )) && continue
        __kest_container_child "$cmdpath" "$word"
        if [[ -n "$REPLY" ]]; then
            cmdpath="$REPLY"
        else
            settled=1
        fi
    done

    (( positional )) && return 0
    if (( skip > 0 )); then
        [[ "$cur" == "=" ]] && cur=''
        __kest_container_flag_values "$pending"
        [[ -n "$REPLY" ]] && COMPREPLY=( $(compgen -W "$REPLY" -- "$cur") )
        return 0
    fi
    if [[ "$cur" == -* ]]; then
        __kest_container_flags "$cmdpath"
        COMPREPLY=( $(compgen -W "$REPLY" -- "$cur") )
        return 0
    fi
    (( settled )) && return 0
    __kest_container_commands "$cmdpath"
    COMPREPLY=( $(compgen -W "$REPLY" -- "$cur") )
    if (( ${#COMPREPLY[@]} == 0 )) && [[ -n "$REPLY2" ]]; then
        COMPREPLY=( $(compgen -W "$REPLY2" -- "$cur") )
    fi
    return 0
}

complete -F _kest_container kest-container
)";
  return s;
}

}  // namespace kest
