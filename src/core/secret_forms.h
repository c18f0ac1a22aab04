// The shapes a secret takes in text: private-key blocks, the well-known token forms, values
// under a key that says secret, and credentials in URLs, .pgpass and .netrc lines. Shared by the
// redaction of what goes to the assistant, the sandbox's environment and the scan of a build
// context.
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

// Whether a variable or key name says it holds a secret: a part (split at _ . - and blanks, any
// case) such as password, passwd, passphrase, secret, token, credential(s), auth, authorization
// or pwd; a name that holds password, passwd, secret, token, apikey, privatekey or secretkey
// (PGPASSWORD, clientSecret, accessToken); or one that ends in a "key" part (API_KEY, ssh-key).
// PWD and OLDPWD are no secrets.
bool looksSecretName(std::string_view name);

// Where a value is: [begin, begin + length) of the text searched.
struct ValueSpan {
  std::size_t begin = 0;
  std::size_t length = 0;
};

// The first secret value at or after `from`, the key or the rest of its line left as it is:
// - the value of a key that looksSecretName, in the forms `key = value` (INI), `key: value`
//   (YAML), `KEY=value` and `export KEY=value` (.env, a command line's --password=…), and
//   `"key": "value"` (JSON); quoted values without their quotes;
// - the password of a URL (scheme://user:password@host);
// - the password field of a .pgpass line (host:port:database:user:password);
// - the word after `password` in a .netrc line (machine … login … password X, or a line of
//   `password X` alone).
std::optional<ValueSpan> findSecretValue(std::string_view text, std::size_t from = 0);

}  // namespace kest
