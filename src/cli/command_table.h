// The command table: every command's definition (each in its own file under src/commands)
// assembled into one tree. The argv parser, the help texts, the completion scripts and the
// interactive shell's lookup are all derived from it.
#pragma once
#include "core/command_definition.h"

namespace kest {

// The table of this tool, assembled once on first use.
const CommandTable& commandTable();

// Its root: commandTable().root().
const CommandDefinition& commandTree();

}  // namespace kest
