// gen-docs: the reference pages of every command, written from the command table.
#pragma once
#include "core/command_definition.h"

namespace kest {

CommandDefinition genDocsCommand(const CommandTable& table);  // hidden: it serves the packaging

}  // namespace kest
