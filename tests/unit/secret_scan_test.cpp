// The build-context scan: which files of a project tree docker would send with a secret in
// them, and what a user sees and chooses before the build.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/build_context_check.h"
#include "core/outcome.h"
#include "detect/secret_scan.h"
#include "fake_context.h"
#include "test_files.h"

namespace kest {

void PrintTo(const SecretFinding& finding, std::ostream* os) {
  *os << "{" << finding.path << ", kind " << static_cast<int>(finding.kind) << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Findings = std::vector<SecretFinding>;
using Tree = std::map<std::string, std::string>;

// Values that must never be printed.
const std::string kAwsKey = "AKIAQWERTYUIOPASDFGH";
const std::string kPemBody = "MIIEpAIBAAKCAQEAsecretbodyofthekey";
const std::string kPem = "-----BEGIN RSA PRIVATE KEY-----\n" + kPemBody + "\n-----END RSA PRIVATE KEY-----\n";
const std::string kNpmToken = "npm_abcdefSECRETtoken123456";

void writeTree(const TempDir& dir, const Tree& tree) {
  for (const auto& [path, content] : tree) dir.write(path, content);
}

Findings scan(const TempDir& dir, const ScanBudget& budget = {}) {
  return scanBuildContext(dir.path(), loadIgnoreRules(dir.path()), budget).findings;
}

TEST(SecretScan, FindsSecretsByNameAndContentAsDockerWouldSendThem) {
  const struct {
    std::string what;
    Tree tree;
    Findings expected;
  } cases[] = {
      {"environment files, their examples left alone",
       {{".env", "A=1\n"},
        {".env.production", "B=2\n"},
        {".env.example", "A=\n"},
        {".env.sample", "A=\n"},
        {"api/.env", "C=3\n"},
        {"env.txt", "plain\n"}},
       {{".env", SecretKind::EnvFile},
        {".env.production", SecretKind::EnvFile},
        {"api/.env", SecretKind::EnvFile}}},
      {"key and credential names at any depth",
       {{"id_rsa", "x"},
        {"deploy/id_ed25519", "x"},
        {"certs/server.pem", "x"},
        {"tls/site.KEY", "x"},
        {"store.p12", "x"},
        {"b/c.pfx", "x"},
        {"credentials.json", "{}"},
        {"home/.aws/credentials", "x"},
        {"home/.docker/config.json", "{}"},
        {"config.json", "{}"},
        {"credentials", "x"},
        {"id_rsa.pub", "ssh-rsa AAAA"}},
       {{"b/c.pfx", SecretKind::KeyStore},
        {"certs/server.pem", SecretKind::KeyFile},
        {"credentials.json", SecretKind::Credentials},
        {"deploy/id_ed25519", SecretKind::SshKey},
        {"home/.aws/credentials", SecretKind::AwsCredentials},
        {"home/.docker/config.json", SecretKind::DockerCredentials},
        {"id_rsa", SecretKind::SshKey},
        {"store.p12", SecretKind::KeyStore},
        {"tls/site.KEY", SecretKind::KeyFile}}},
      {".npmrc and .pypirc only with a credential in them",
       {{".npmrc", "//registry.npmjs.org/:_authToken=" + kNpmToken + "\n"},
        {"web/.npmrc", "registry=https://registry.example/\n"},
        {"ci/.npmrc", "//registry.npmjs.org/:_authToken=${NPM_TOKEN}\n"},
        {".pypirc", "[pypi]\nusername = me\npassword = hunter2hunter2\n"},
        {"lib/.pypirc", "[pypi]\nusername = me\n"}},
       {{".npmrc", SecretKind::NpmToken}, {".pypirc", SecretKind::PypiPassword}}},
      {"contents: a key block, token forms; certificates, binaries and near misses are not",
       {{"config/app.txt", "name: shop\n" + kPem},
        {"settings.json", "{\"aws\": \"" + kAwsKey + "\"}\n"},
        {"src/gh.py", "TOKEN = 'ghp_abcdefghijklmnopqrstuvwxyz0123456789'\n"},
        {"cert.txt", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
        {"blob.txt", std::string("\x7f"
                                 "ELF\0\0",
                                 6) +
                         kAwsKey},
        {"image.png", kAwsKey},
        {"notes.md", "our task-abcdefghijklmnopqrstuvwxyz and xAKIAQWERTYUIOPASDFGH\n"}},
       {{"config/app.txt", SecretKind::PrivateKey},
        {"settings.json", SecretKind::AwsAccessKey},
        {"src/gh.py", SecretKind::GitHubToken}}},
      {".dockerignore rules apply, exceptions included",
       {{".dockerignore", "secrets\n*.pem\n!keep.pem\n.env\n"},
        {".env", "A=1\n"},
        {"secrets/prod.txt", kPem},
        {"secrets/id_rsa", "x"},
        {"drop.pem", "x"},
        {"keep.pem", "x"},
        {"deep/drop.pem", "x"}},
       {{"deep/drop.pem", SecretKind::KeyFile}, {"keep.pem", SecretKind::KeyFile}}},
      {"a file brought back from an excluded directory is seen",
       {{".dockerignore", "config\n!config/app.txt\n"}, {"config/app.txt", kPem}, {"config/other.txt", kPem}},
       {{"config/app.txt", SecretKind::PrivateKey}}},
      {"state, variables and credential files of other tools, at any depth",
       {{"terraform.tfstate", "{}"},
        {"infra/prod.tfstate", "{}"},
        {"infra/terraform.tfstate.backup", "{}"},
        {"infra/prod.tfvars", "db_password = \"x\"\n"},
        {"infra/dev.auto.tfvars.json", "{}"},
        {".git-credentials", "https://me:tok@example.com\n"},
        {"home/.netrc", "machine example.com login me password x\n"},
        {"ops/.kube/config", "apiVersion: v1\n"},
        {"android/release.jks", "x"},
        {"android/debug.KEYSTORE", "x"},
        {"public/.htpasswd", "me:$apr1$x\n"},
        {".pgpass", "db:5432:app:me:x\n"},
        {"kube/config", "not under .kube\n"},
        {"tfstate.md", "notes\n"}},
       {{".git-credentials", SecretKind::GitCredentials},
        {".pgpass", SecretKind::Pgpass},
        {"android/debug.KEYSTORE", SecretKind::KeyStore},
        {"android/release.jks", SecretKind::KeyStore},
        {"home/.netrc", SecretKind::Netrc},
        {"infra/dev.auto.tfvars.json", SecretKind::TerraformVars},
        {"infra/prod.tfstate", SecretKind::TerraformState},
        {"infra/prod.tfvars", SecretKind::TerraformVars},
        {"infra/terraform.tfstate.backup", SecretKind::TerraformState},
        {"ops/.kube/config", SecretKind::KubeConfig},
        {"public/.htpasswd", SecretKind::Htpasswd},
        {"terraform.tfstate", SecretKind::TerraformState}}},
      {"database configurations only with a password written in them",
       {{"config/database.yml", "production:\n  adapter: postgresql\n  password: hunter2\n"},
        {"api/config/database.yml", "production:\n  password: <%= ENV['DB_PASSWORD'] %>\n"},
        {"web/config/database.yml", "development:\n  password:\n"},
        {"database.yml", "password: not-a-rails-config\n"},
        {"config/config.json", "{\"production\": {\"password\": \"hunter2\"}}\n"},
        {"db/config/config.json", "{\"development\": {\"password\": null}}\n"},
        {"src/main/resources/application.properties", "spring.datasource.password=hunter2\n"},
        {"svc/src/main/resources/application-prod.yml", "spring:\n  datasource:\n    password: ${DB_PASS}\n"},
        {"site/wp-config.php", "<?php\ndefine( 'DB_PASSWORD', 'hunter2' );\n"},
        {"blog/wp-config.php", "<?php\ndefine( 'DB_PASSWORD', getenv('DB_PASSWORD') );\n"},
        {"shop/settings.py", "DATABASES = {\n    'default': {\n        'PASSWORD': 'hunter2',\n    }\n}\n"},
        {"app/settings.py", "DATABASES = {'default': {\n  'PASSWORD': os.environ['DB_PASSWORD'],\n}}\n"},
        {"orm/ormconfig.json", "{\"type\": \"mysql\", \"password\": \"\"}\n"}},
       {{"config/config.json", SecretKind::DatabasePassword},
        {"config/database.yml", SecretKind::DatabasePassword},
        {"shop/settings.py", SecretKind::DatabasePassword},
        {"site/wp-config.php", SecretKind::DatabasePassword},
        {"src/main/resources/application.properties", SecretKind::DatabasePassword}}},
      {"a .git folder in the context, unless .dockerignore leaves it out",
       {{".git/HEAD", "ref: refs/heads/main\n"}, {".git/config", "[core]\n"}, {"vendor/lib/.git/HEAD", "x"}},
       {{".git", SecretKind::GitHistory}, {"vendor/lib/.git", SecretKind::GitHistory}}},
      {"a .git folder left out",
       {{".dockerignore", ".git\n"}, {".git/HEAD", "ref: refs/heads/main\n"}, {".gitignore", "dist\n"}},
       {}},
      {"nothing to report", {{"index.js", "console.log(1)\n"}, {"package.json", "{}"}}, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeTree(dir, c.tree);
    EXPECT_EQ(scan(dir), c.expected) << c.what;
  }
}

// The extension decides what is never read (binary kinds, any letter case) and what a name
// alone reports; only the exact extension counts, not one that merely starts or ends like it,
// and a name that is all extension (".png") has none.
TEST(SecretScan, ExtensionsAreMatchedExactlyInAnyCase) {
  TempDir dir;
  const std::vector<std::string> unread = {"a.png", "b.PNG", "c.Sqlite3", "d.woff2", "e.o",   "f.a",
                                           "g.7z",  "h.TAR", "i.idx",     "j.tgz",   "k.jpeg"};
  const std::vector<std::string> read = {"a.pngx", "b.pn",  "c.sqlite4", "d.woff3", "e.oo",
                                         "f.aa",   "g.7zz", "h.tar.txt", ".png",    "i.verylongextension",
                                         "j",      "k.json"};
  for (const std::string& name : unread) dir.write(name, kAwsKey);
  for (const std::string& name : read) dir.write(name, kAwsKey);
  dir.write("key.PEM", "x");
  dir.write("store.KeyStore", "x");
  dir.write(".pem", kAwsKey);
  dir.write("x.pemx", kAwsKey);

  Findings expected;
  for (const std::string& name : read) expected.push_back({name, SecretKind::AwsAccessKey});
  expected.push_back({".pem", SecretKind::AwsAccessKey});
  expected.push_back({"key.PEM", SecretKind::KeyFile});
  expected.push_back({"store.KeyStore", SecretKind::KeyStore});
  expected.push_back({"x.pemx", SecretKind::AwsAccessKey});
  std::sort(expected.begin(), expected.end(),
            [](const SecretFinding& a, const SecretFinding& b) { return a.path < b.path; });
  const ScanResult result = scanBuildContext(dir.path(), IgnoreRules());
  EXPECT_EQ(result.findings, expected);
  EXPECT_EQ(result.filesRead, read.size() + 2);
}

// Docker sends a link as a link: neither a link named like a key nor one pointing at a key
// outside the context puts a secret in the image, and a link to a device is never read.
TEST(SecretScan, LinksAreNotFollowed) {
  TempDir outside;
  outside.write("id_rsa", kPem);
  TempDir dir;
  ASSERT_EQ(::symlink(outside.file("id_rsa").c_str(), dir.file("id_rsa").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), dir.file("linked-dir").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.txt").c_str()), 0);
  ASSERT_EQ(::symlink(outside.file("id_rsa").c_str(), dir.file("key.txt").c_str()), 0);
  EXPECT_EQ(scan(dir), Findings{});
}

TEST(SecretScan, AnUnreadableDirectoryIsPassedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempDir dir;
  dir.write("locked/id_rsa", "x");
  dir.write("open/.env", "A=1\n");
  ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0), 0);
  EXPECT_EQ(scan(dir), (Findings{{"open/.env", SecretKind::EnvFile}}));
  ::chmod(dir.file("locked").c_str(), 0755);
}

// Contents are read within a budget, shallowest first: names are still checked everywhere,
// and the result says when files were left unread.
TEST(SecretScan, ContentIsReadWithinTheBudgetShallowestFirst) {
  TempDir dir;
  dir.write("top.txt", kPem);
  for (int i = 0; i < 5; ++i) dir.write("deep/f" + std::to_string(i) + ".txt", "nothing\n");
  dir.write("deep/deeper/late.txt", kPem);
  dir.write("deep/deeper/deepest/id_rsa", "x");

  ScanResult limited = scanBuildContext(dir.path(), IgnoreRules(), ScanBudget{.maxFiles = 3});
  EXPECT_TRUE(limited.contentCut);
  EXPECT_EQ(limited.filesRead, 3u);
  EXPECT_EQ(limited.findings, (Findings{{"deep/deeper/deepest/id_rsa", SecretKind::SshKey},
                                        {"top.txt", SecretKind::PrivateKey}}));

  ScanResult bytesLimited = scanBuildContext(dir.path(), IgnoreRules(), ScanBudget{.maxBytes = 10});
  EXPECT_TRUE(bytesLimited.contentCut);
  EXPECT_EQ(bytesLimited.filesRead, 1u);

  ScanResult whole = scanBuildContext(dir.path(), IgnoreRules());
  EXPECT_FALSE(whole.contentCut);
  EXPECT_EQ(whole.filesRead, 7u);
  EXPECT_EQ(whole.findings.size(), 3u);

  dir.write("big.txt", std::string(2 << 20, 'a') + kPem);  // over the size of a file read
  EXPECT_EQ(scanBuildContext(dir.path(), IgnoreRules()).findings.size(), 3u);
}

// ---- what the user sees ---------------------------------------------------------------------

struct CheckRun {
  Outcome outcome;
  std::string out;
};

CheckRun check(const TempDir& dir, bool terminal, const std::string& input, bool allow = false) {
  testing::FakeWorld world;
  world.ctx.cwd = dir.path();
  world.term.inIsTerminal = terminal;
  world.term.outIsTerminal = terminal;
  world.term.input = input;
  Outcome outcome = checkBuildContext(world.ctx, allow);
  return {outcome, world.out()};
}

void writeSecrets(const TempDir& dir) {
  dir.write("id_rsa", kPem);
  dir.write("config/app.txt", kPem);
  dir.write("settings.json", "{\"k\":\"" + kAwsKey + "\"}");
  dir.write(".npmrc", "//registry.npmjs.org/:_authToken=" + kNpmToken + "\n");
}

const std::string kList =
    "  ⚠ Các file sau có thể chứa bí mật và sẽ nằm trong image:\n"
    "    • .npmrc (token npm)\n"
    "    • config/app.txt (khóa riêng tư)\n"
    "    • id_rsa (khóa SSH riêng tư)\n"
    "    • settings.json (AWS access key)\n";

TEST(BuildContextCheck, WhatEachWayOutPrintsAndDoes) {
  const struct {
    std::string what;
    bool terminal;
    std::string input;
    bool allow;
    Outcome outcome;
    std::string printed;  // after the list
    bool ignoreWritten;
  } cases[] = {
      {"terminal, empty answer adds them", true, "\n", false, Outcome::Ok,
       "  Thêm các file này vào .dockerignore? [Y/n]:   ✓ Đã thêm 4 mục vào .dockerignore\n", true},
      {"terminal, y adds them", true, " Y \n", false, Outcome::Ok,
       "  Thêm các file này vào .dockerignore? [Y/n]:   ✓ Đã thêm 4 mục vào .dockerignore\n", true},
      {"terminal, n builds as is", true, "n\n", false, Outcome::Ok,
       "  Thêm các file này vào .dockerignore? [Y/n]:   Bỏ qua, build cùng các file trên.\n", false},
      {"terminal, end of input builds as is", true, "", false, Outcome::Ok,
       "  Thêm các file này vào .dockerignore? [Y/n]: \n  Bỏ qua, build cùng các file trên.\n", false},
      {"no terminal stops", false, "y\n", false, Outcome::Failed,
       "  ✕ Dừng build: thêm các file trên vào .dockerignore, hoặc chạy lại với --allow-secrets để vẫn "
       "build.\n",
       false},
      {"--allow-secrets goes on without asking", true, "y\n", true, Outcome::Ok, "", false},
      {"--allow-secrets without a terminal", false, "", true, Outcome::Ok, "", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeSecrets(dir);
    CheckRun r = check(dir, c.terminal, c.input, c.allow);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_EQ(r.out, kList + c.printed) << c.what;
    for (const std::string& value : {kAwsKey, kPemBody, kNpmToken, std::string("BEGIN")})
      EXPECT_EQ(r.out.find(value), std::string::npos) << c.what;
    EXPECT_EQ(fs::exists(dir.file(".dockerignore")), c.ignoreWritten) << c.what;
    if (c.ignoreWritten) {
      EXPECT_EQ(scan(dir), Findings{}) << c.what << ": the added lines cover what was found";
    }
  }
}

TEST(BuildContextCheck, NothingFoundPrintsNothing) {
  TempDir dir;
  dir.write("index.js", "console.log(1)\n");
  dir.write(".env.example", "A=\n");
  CheckRun r = check(dir, false, "");
  EXPECT_EQ(r.outcome, Outcome::Ok);
  EXPECT_EQ(r.out, "");
}

TEST(BuildContextCheck, LongListsAreCutAndNamesAreSanitized) {
  TempDir dir;
  for (int i = 0; i < 12; ++i) dir.write("k" + std::to_string(i) + ".pem", "x");
  dir.write("evil\x1b[31m.pem", "x");
  CheckRun r = check(dir, false, "", true);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    • evil\\x1b[31m.pem (khóa hoặc chứng chỉ)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    … và 3 file khác\n"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12);
}

// Appending keeps the existing bytes, anchors each path at the root and escapes Docker's
// pattern characters, so each line names exactly the file found and nothing else; a name
// with a control character or a line separator in it cannot be one literal line and is left
// out.
TEST(BuildContextCheck, AppendingToDockerignore) {
  TempDir dir;
  dir.write(".dockerignore", "node_modules\n!keep.md");  // no final line feed
  dir.write("a[1]*.pem", "x");
  dir.write("sub/.env", "A=1\n");
  dir.write("other[1]x.pem", "x");  // what an unescaped [1] would also have matched... not sent
  dir.write("line\nbreak.pem", "x");
  const Findings findings = {
      {"a[1]*.pem", SecretKind::KeyFile},      {"line\nbreak.pem", SecretKind::KeyFile},
      {"esc\x1b[2J.pem", SecretKind::KeyFile}, {"tab\t.pem", SecretKind::KeyFile},
      {"cr\r.pem", SecretKind::KeyFile},       {"nel\u0085.pem", SecretKind::KeyFile},
      {"sep\u2028.pem", SecretKind::KeyFile},  {"sub/.env", SecretKind::EnvFile}};
  auto added = appendToDockerignore(dir.path(), findings);
  ASSERT_TRUE(added) << added.error().text();
  EXPECT_EQ(*added, 2u);
  EXPECT_EQ(
      testing::readFile(dir.file(".dockerignore")),
      "node_modules\n!keep.md\n# Thêm bởi kest-container: file chứa bí mật\n/a\\[1\\]\\*.pem\n/sub/.env\n");
  const IgnoreRules rules = loadIgnoreRules(dir.path());
  EXPECT_TRUE(rules.excludes("a[1]*.pem"));
  EXPECT_TRUE(rules.excludes("sub/.env"));
  EXPECT_FALSE(rules.excludes("a1x.pem"));
  EXPECT_FALSE(rules.excludes("other[1]x.pem"));
}

// The name the secret-scan question appends is written through the project writer: a
// .dockerignore that is a link (wherever it points) or a special file is refused with one red
// line, and neither the link's target nor anything else is written.
TEST(BuildContextCheck, AppendingNeverWritesThroughALink) {
  TempDir home;
  const std::string bashrc = "export PATH=$HOME/bin:$PATH\n";
  home.write(".bashrc", bashrc);
  const std::string asLink = "  ✕ .dockerignore là liên kết (symlink) — không ghi qua liên kết\n";
  const struct {
    std::string what;
    std::string target;  // empty: a FIFO
    std::string line;
  } cases[] = {
      {"a link to ~/.bashrc", home.file(".bashrc"), asLink},
      {"a dangling link", home.file("made"), asLink},
      {"a FIFO", "", "  ✕ .dockerignore không phải file thường — không ghi vào đó\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write(".env.$(cd;touch marker)", "A=1\n");
    if (c.target.empty()) {
      ASSERT_EQ(::mkfifo(dir.file(".dockerignore").c_str(), 0644), 0);
    } else {
      fs::create_symlink(c.target, dir.file(".dockerignore"));
    }
    CheckRun r = check(dir, true, "\n");
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_TRUE(r.out.ends_with("[Y/n]: " + c.line)) << r.out;
    EXPECT_EQ(testing::readFile(home.file(".bashrc")), bashrc);
    EXPECT_FALSE(fs::exists(home.file("made")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  }
}

}  // namespace
}  // namespace kest
