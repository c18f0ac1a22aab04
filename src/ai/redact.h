// Secrets taken out of command output before it goes to the assistant in the next message.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

struct Context;
struct Config;

// What replaces each hidden value.
inline constexpr std::string_view RedactedMark = "[đã ẩn]";

struct Redacted {
  std::string text;
  std::size_t hidden = 0;  // the number of values replaced
};

// `text` with RedactedMark in place of: every occurrence of a known value (longest first),
// private-key blocks (-----BEGIN … PRIVATE KEY----- to its -----END …-----, or to the end of the
// text when the end was cut off), and well-known token forms: AWS access key ids (AKIA…, ASIA…),
// GitHub tokens (ghp_, gho_, ghu_, ghs_, ghr_, github_pat_), Slack tokens (xoxa-, xoxb-, xoxp-,
// xoxr-, xoxs-), Google API keys (AIza…), GitLab tokens (glpat-) and OpenAI keys (sk-…).
Redacted redactSecrets(std::string_view text, const std::vector<std::string>& knownValues);

// The values of this user and project that must never reach the assistant: the API token and
// the values of the working directory's .env (without the quotes around them; values shorter
// than 4 bytes are left alone, they would hide digits and words all over the output).
std::vector<std::string> knownSecretValues(const Context& ctx, const Config& config);

// Command output as it may be sent to the assistant: redactSecrets with knownSecretValues, and
// one grey line saying how many values were hidden, when there were any.
std::string redactForAI(Context& ctx, const Config& config, std::string_view text);

}  // namespace kest
