// completion bash|zsh|fish: the completion script for a shell, generated from the command
// table. The texts are the ones every cobra-style command line offers.
#include "commands/commands.h"
#include "core/context.h"

namespace kest {
namespace {

// Builds the sub-command of one shell. The action keeps a reference to the table and a copy of the
// shell value, so the table must outlive the definition returned here; a temporary table would
// leave the action with a dangling reference.
CommandDefinition shellCommand(const CommandTable& table, CommandTable::Shell shell, const std::string& name,
                               std::string longHelp) {
  // The name serves twice: "bash" is both the word typed after completion and the end of the short
  // help. The long help is taken by value and moved in, as it isn't needed afterwards.
  return {
      .use = name,
      .shortHelp = "Generate the autocompletion script for " + name,
      .longHelp = std::move(longHelp),
      .rule = ArgRule::none(),
      .action =
          [&table, shell](Context& ctx, Session&, const Words&) {
            // Generated when the command runs, from the table as it stands then, not while the
            // definition is being built. The script goes out through ctx.print without a heading
            // or colour, because the shell reads this output as code.
            ctx.print(table.completionScript(shell));
            return Outcome::Ok;
          },
  };
}

}  // namespace

// The parent has no action of its own; the work is in its three children, which differ in shell
// value, name and help. Another shell needs a CommandTable::Shell value that completionScript can
// handle and one more entry here. The table is only passed on, so the same lifetime rule holds for
// the whole group.
CommandDefinition completionCommand(const CommandTable& table) {
  using Shell = CommandTable::Shell;
  // Designated initialisers must follow the order in which CommandDefinition declares its fields,
  // so a new one can't go just anywhere. The help texts are only shown: the redirections in them
  // are for the user to type, and the command itself writes no file. "\t" indents the lines to
  // copy, and "${fpath[1]}" stays literal for zsh to expand.
  return {
      .use = "completion",
      .shortHelp = "Generate the autocompletion script for the specified shell",
      .longHelp = lines({
          "Generate the autocompletion script for kest-container for the specified shell.",
          "See each sub-command's help for details on how to use the generated script.",
      }),
      .children =
          {
              shellCommand(table, Shell::Bash, "bash",
                           lines({
                               "Generate the autocompletion script for the bash shell.",
                               "",
                               "To load completions in your current shell session:",
                               "",
                               "\tsource <(kest-container completion bash)",
                               "",
                               "To load completions for every new session, execute once:",
                               "",
                               "\tkest-container completion bash > /etc/bash_completion.d/kest-container",
                               "",
                               "You will need to start a new shell for this setup to take effect.",
                           })),
              shellCommand(
                  table, Shell::Fish, "fish",
                  lines({
                      "Generate the autocompletion script for the fish shell.",
                      "",
                      "To load completions in your current shell session:",
                      "",
                      "\tkest-container completion fish | source",
                      "",
                      "To load completions for every new session, execute once:",
                      "",
                      "\tkest-container completion fish > ~/.config/fish/completions/kest-container.fish",
                      "",
                      "You will need to start a new shell for this setup to take effect.",
                  })),
              shellCommand(table, Shell::Zsh, "zsh",
                           lines({
                               "Generate the autocompletion script for the zsh shell.",
                               "",
                               "If shell completion is not already enabled in your environment you will need",
                               "to enable it.  You can execute the following once:",
                               "",
                               "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc",
                               "",
                               "To load completions in your current shell session:",
                               "",
                               "\tsource <(kest-container completion zsh)",
                               "",
                               "To load completions for every new session, execute once:",
                               "",
                               "\tkest-container completion zsh > \"${fpath[1]}/_kest-container\"",
                               "",
                               "You will need to start a new shell for this setup to take effect.",
                           })),
          },
  };
}

}  // namespace kest
