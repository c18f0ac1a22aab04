// "Did you mean this?" for a mistyped command word.
#pragma once
#include <string>
#include <vector>

#include "core/command_definition.h"

namespace kest {

// Edit distance between two texts, letter case ignored.
int editDistance(const std::string& a, const std::string& b);

// Names of `parent`'s children within distance 2 of `typed`, or starting with it (letter case
// ignored), in name order; `help` is never suggested.
std::vector<std::string> suggestionsFor(const CommandDefinition& parent, const std::string& typed);

// "\n\nDid you mean this?\n\t<name>\n..." or the empty text when nothing is close.
std::string suggestionsText(const CommandDefinition& parent, const std::string& typed);

}  // namespace kest
