// The files of a build context that hold secrets, seen the way `docker build` sends the
// context: the .dockerignore rules applied, links sent as links (never followed).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "detect/ignore_rules.h"

namespace kest {

enum class SecretKind {
  EnvFile,            // .env, .env.* (not .env.example, .env.sample)
  SshKey,             // id_rsa, id_ed25519, id_ecdsa, id_dsa
  KeyFile,            // *.pem, *.key
  KeyStore,           // *.p12, *.pfx, *.jks, *.keystore
  NpmToken,           // .npmrc holding a token or password
  PypiPassword,       // .pypirc holding a password
  Credentials,        // credentials.json
  AwsCredentials,     // .aws/credentials
  DockerCredentials,  // .docker/config.json
  TerraformState,     // *.tfstate (terraform.tfstate), *.tfstate.backup
  TerraformVars,      // *.tfvars, *.tfvars.json
  GitCredentials,     // .git-credentials
  Netrc,              // .netrc
  KubeConfig,         // .kube/config
  Htpasswd,           // .htpasswd
  Pgpass,             // .pgpass
  DatabasePassword,   // a database configuration holding a password (isDatabaseConfig)
  GitHistory,         // a .git directory: its history may hold what was deleted since
  PrivateKey,         // content: a private-key block
  AwsAccessKey,       // content: the token forms of core/secret_forms.h
  GitHubToken,
  GitLabToken,
  SlackToken,
  GoogleApiKey,
  OpenAIKey,
};

struct SecretFinding {
  std::string path;  // relative to the context root, "/"-separated
  SecretKind kind;

  bool operator==(const SecretFinding&) const = default;
};

// How much content the scan reads. Names are checked for every entry; reading is what costs
// (an open and a read per file), so contents are read for at most maxFiles files and maxBytes
// bytes in all, directories nearer the root first (the project's own files come before deep
// dependency trees), only regular files under maxFileSize whose extension is not a known
// binary one (images, media, fonts, archives, compiled code, databases); a file with a NUL
// byte in its first 8 KiB is taken for binary and passed over.
struct ScanBudget {
  std::size_t maxFiles = 2000;
  std::uint64_t maxBytes = 32ull << 20;
  std::uint64_t maxFileSize = 1ull << 20;
};

struct ScanResult {
  std::vector<SecretFinding> findings;  // sorted by path
  std::size_t filesRead = 0;            // files whose content was checked
  bool contentCut = false;              // the budget left files unread
};

// Scans `dir` with these rules. What cannot be read (a directory without permission, a file
// that vanished) is passed over; files are read through the project reader. A .git directory
// that the rules leave in is one finding, and not walked.
ScanResult scanBuildContext(const std::string& dir, const IgnoreRules& rules, const ScanBudget& budget = {});

// The rules of dir/.dockerignore (none when it is missing or cannot be read).
IgnoreRules loadIgnoreRules(const std::string& dir);

// Whether an .npmrc or .pypirc text holds a credential: a token, an auth string or a password
// with a value that is not a ${VARIABLE} reference.
bool holdsRegistryCredential(std::string_view text);

// The database configurations of common frameworks, by name and parent directory: Rails'
// config/database.yml, Sequelize's config/config.json, Spring's application(-*).properties and
// .yml, Django's settings.py and local_settings.py, WordPress's wp-config.php, TypeORM's
// ormconfig.json and .yml.
bool isDatabaseConfig(std::string_view name, std::string_view parentName);

// Whether such a text holds a password: a key ending in "password" or "passwd" (any case;
// "key: value", "key = value", "'key': 'value'", PHP's define('DB_PASSWORD', 'value')) with a
// literal value that is not empty, null or a reference (${...}, <%= ... %>, code). In code
// (.py, .php, .json) only a quoted value is a literal; a text that is JSON is read as JSON, the
// key at any depth.
bool holdsDatabasePassword(std::string_view text, bool codeFile);

}  // namespace kest
