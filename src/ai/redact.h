// Secrets taken out of what goes to the assistant: command output, the project's context and
// the messages of a request.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_types.h"
#include "core/redaction.h"

namespace kest {

struct Context;
struct Config;

// The values of this user and project that must never reach the assistant: every token the
// tool knows (the configuration's, the stored one a KEST_TOKEN replaces, KEST_TOKEN's), the
// values of the tool's own environment variables whose names look secret (looksSecretName,
// AWS_*), and the values of the working directory's .env (without the quotes around them).
// Values shorter than 4 bytes are left alone, they would hide digits and words all over.
std::vector<std::string> knownSecretValues(const Context& ctx, const Config& config);

// Command output as it may be sent to the assistant: redactSecrets with knownSecretValues and
// `extraValues`, and one grey line saying how many values were hidden, when there were any.
std::string redactForAI(Context& ctx, const Config& config, std::string_view text,
                        const std::vector<std::string>& extraValues = {});

// The context and conversation of a request with redactSecrets applied to every content.
void redactRequest(const Context& ctx, const Config& config, std::vector<ChatContext>& context,
                   Conversation& messages);

// The values an app's environment shows in the output of `kest-container env list` (NAME=value
// lines, or the JSON object of --output json): known values for the rest of the report.
std::vector<std::string> printedEnvironmentValues(std::string_view output);

}  // namespace kest
