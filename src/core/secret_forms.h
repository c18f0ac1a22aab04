// The shapes a secret takes in text: private-key blocks and the well-known token forms. Shared
// by the redaction of command output for the assistant and the scan of a build context.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace kest {

enum class SecretForm {
  PrivateKey,    // -----BEGIN … PRIVATE KEY-----
  AwsAccessKey,  // AKIA…, ASIA…
  GitHubToken,   // ghp_, gho_, ghu_, ghs_, ghr_, github_pat_
  SlackToken,    // xoxa-, xoxb-, xoxp-, xoxr-, xoxs-
  GoogleApiKey,  // AIza…
  GitLabToken,   // glpat-
  OpenAIKey,     // sk-…
};

// Where a secret was found: [begin, begin + length) of the text searched.
struct SecretMatch {
  SecretForm form;
  std::size_t begin = 0;
  std::size_t length = 0;
};

// The first token at or after `from` that starts a word ("task-…" or "AKIA" inside a longer
// word are not tokens): a known prefix, then a run of its body characters long enough.
std::optional<SecretMatch> findToken(std::string_view text, std::size_t from = 0);

// The first private-key block at or after `from`: from its -----BEGIN … PRIVATE KEY----- line
// to the end of its -----END …----- (or to the end of the text when the end was cut off).
// Certificates and public keys are not private-key blocks.
std::optional<SecretMatch> findPrivateKeyBlock(std::string_view text, std::size_t from = 0);

}  // namespace kest
