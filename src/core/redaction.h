// Hiding secrets in text before it leaves for the assistant: known values and the shapes of
// core/secret_forms.h. Pure, so the chat (ai/) and the analysis request (detect/) share it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

struct Context;

// What replaces each hidden value.
inline constexpr std::string_view kRedactedMark = "[đã ẩn]";

struct Redacted {
  std::string text;
  std::size_t hidden = 0;  // the number of values replaced
};

// `text` with kRedactedMark in place of: every occurrence of a known value (longest first),
// private-key blocks (-----BEGIN … PRIVATE KEY----- to its -----END …-----, or to the end of the
// text when the end was cut off), well-known token forms: AWS access key ids (AKIA…, ASIA…),
// GitHub tokens (ghp_, gho_, ghu_, ghs_, ghr_, github_pat_), Slack tokens (xoxa-, xoxb-, xoxp-,
// xoxr-, xoxs-), Google API keys (AIza…), GitLab tokens (glpat-) and OpenAI keys (sk-…), and the
// values findSecretValue finds (a secret key's value, URL, .pgpass and .netrc passwords).
Redacted redactSecrets(std::string_view text, const std::vector<std::string>& knownValues);

// Adds `value` to `values` unless it is shorter than `shortest` bytes (such values would hide
// digits and words all over a text) or already there.
void addKnownValue(std::vector<std::string>& values, std::string value, std::size_t shortest = 4);

// The secrets the tool's own environment holds: KEST_TOKEN's value and the values (8 bytes or
// longer: a flag's "true" is no secret) of the variables whose names look secret
// (looksSecretName) or start with AWS_.
std::vector<std::string> environmentSecretValues(const Context& ctx);

}  // namespace kest
