// Secrets hidden in command output before it goes to the assistant.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/redact.h"
#include "config/config.h"
#include "fake_context.h"
#include "test_files.h"

namespace kest {
namespace {

using Strings = std::vector<std::string>;

struct Case {
  std::string text;
  Strings known;
  std::string expected;
  size_t hidden;
};

TEST(Redact, KnownValuesKeysAndTokenShapesAreHidden) {
  const std::vector<Case> cases = {
      {"nothing secret here\n", {"tok-123456"}, "nothing secret here\n", 0},
      {"", {"tok-123456"}, "", 0},
      {"token=tok-123456 again tok-123456", {"tok-123456"}, "token=[đã ẩn] again [đã ẩn]", 2},
      // The longer value goes first, so it is hidden whole.
      {"pass=abcd-long abcd", {"abcd", "abcd-long"}, "pass=[đã ẩn] [đã ẩn]", 2},
      {"empty values hide nothing", {""}, "empty values hide nothing", 0},
      {"key AKIAIOSFODNN7EXAMPLE end", {}, "key [đã ẩn] end", 1},
      {"temp ASIAIOSFODNN7EXAMPLE", {}, "temp [đã ẩn]", 1},
      {"too short AKIAIOSFODNN7 and too long AKIAIOSFODNN7EXAMPLEX",
       {},
       "too short AKIAIOSFODNN7 and too long AKIAIOSFODNN7EXAMPLEX",
       0},
      {"inside a word xAKIAIOSFODNN7EXAMPLE", {}, "inside a word xAKIAIOSFODNN7EXAMPLE", 0},
      {"gh ghp_abcdefghijklmnopqrstuvwxyz0123456789.", {}, "gh [đã ẩn].", 1},
      {"oauth gho_abcdefghijklmnopqrstuvwxyz", {}, "oauth [đã ẩn]", 1},
      {"pat github_pat_11ABCDEFG0123456789_abcdefghijklmnop", {}, "pat [đã ẩn]", 1},
      {"short ghp_abc", {}, "short ghp_abc", 0},
      {"slack=xoxb-1234567890-abcdefghij", {}, "slack=[đã ẩn]", 1},
      {"google AIzaSyA1234567890abcdefghijklmnopqrstuv", {}, "google [đã ẩn]", 1},
      {"gitlab glpat-abcdefghij0123456789", {}, "gitlab [đã ẩn]", 1},
      {"openai sk-proj-abcdefghij0123456789", {}, "openai [đã ẩn]", 1},
      {"disk-usage-report-of-the-whole-machine and task-abcdefghijklmnopqrstu",
       {},
       "disk-usage-report-of-the-whole-machine and task-abcdefghijklmnopqrstu",
       0},
      {"a\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1r\nZXktdjE=\n-----END OPENSSH PRIVATE "
       "KEY-----\nb\n",
       {},
       "a\n[đã ẩn]\nb\n",
       1},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY----------BEGIN PRIVATE "
       "KEY-----\nx\n",
       {},
       "[đã ẩn][đã ẩn]",
       2},
      // Cut off before its end (the output was truncated): the rest goes.
      {"key:\n-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEI", {}, "key:\n[đã ẩn]", 1},
      // Certificates and public keys are not secrets.
      {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
       {},
       "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
       0},
      {"-----BEGIN PUBLIC KEY-----\nx\n-----END PUBLIC KEY-----\nPRIVATE KEY-----",
       {},
       "-----BEGIN PUBLIC KEY-----\nx\n-----END PUBLIC KEY-----\nPRIVATE KEY-----",
       0},
      {"all: tok-123456 AKIAIOSFODNN7EXAMPLE\n-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----",
       {"tok-123456"},
       "all: [đã ẩn] [đã ẩn]\n[đã ẩn]",
       3},
  };
  for (const Case& c : cases) {
    Redacted r = redactSecrets(c.text, c.known);
    EXPECT_EQ(r.text, c.expected) << c.text;
    EXPECT_EQ(r.hidden, c.hidden) << c.text;
  }
}

// Values under a key that says secret, in the forms config files and command lines write them;
// the key stays, so the assistant still sees what is set.
TEST(Redact, ValuesOfSecretKeysAndCredentialLinesAreHidden) {
  const std::vector<Case> cases = {
      {"aws_secret_access_key = wJalrXUtnFEMI/K7MDENG\n", {}, "aws_secret_access_key = [đã ẩn]\n", 1},
      {"[default]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key=abc/def+ghi\n",
       {},
       "[default]\naws_access_key_id = [đã ẩn]\naws_secret_access_key=[đã ẩn]\n",
       2},
      {"  password: hunter2 with blanks\n  user: app\n", {}, "  password: [đã ẩn]\n  user: app\n", 1},
      {"- api_key: 'k-abc'\n", {}, "- api_key: '[đã ẩn]'\n", 1},
      {"production:\n  secret_key_base: 9f8e7d6c\n", {}, "production:\n  secret_key_base: [đã ẩn]\n", 1},
      {"DB_PASSWORD=s3cret\nexport STRIPE_APIKEY=\"sk_live_x\"\nPORT=80\n",
       {},
       "DB_PASSWORD=[đã ẩn]\nexport STRIPE_APIKEY=\"[đã ẩn]\"\nPORT=80\n",
       2},
      {R"({"name":"app","clientSecret":"cs-123","token": "t-9","port":80})",
       {},
       R"({"name":"app","clientSecret":"[đã ẩn]","token": "[đã ẩn]","port":80})",
       2},
      {"  \"private_key\": \"MIIEvQ\\nABC\",\n", {}, "  \"private_key\": \"[đã ẩn]\",\n", 1},
      {"set passwd=abc; token: xyz", {}, "set passwd=[đã ẩn]; token: [đã ẩn]", 2},
      {"mysql -u root --password=s3cret -h db", {}, "mysql -u root --password=[đã ẩn] -h db", 1},
      {"curl 'https://x/?access_token=abc123&page=2'",
       {},
       "curl 'https://x/?access_token=[đã ẩn]&page=2'",
       1},
      {"Authorization: Bearer eyJhbGci\n", {}, "Authorization: [đã ẩn]\n", 1},
      {"DATABASE_URL=postgres://app:pa55w0rd@db:5432/app",
       {},
       "DATABASE_URL=postgres://app:[đã ẩn]@db:5432/app",
       1},
      {"db.example.com:5432:shop:app:pg-pa55\n*:*:*:admin:two\\:parts\n",
       {},
       "db.example.com:5432:shop:app:[đã ẩn]\n*:*:*:admin:[đã ẩn]\n",
       2},
      {"machine api.example.com login me password n3trc-pass\n",
       {},
       "machine api.example.com login me password [đã ẩn]\n",
       1},
      {"machine git.example.com\n  login me\n  password n3trc-two\n",
       {},
       "machine git.example.com\n  login me\n  password [đã ẩn]\n",
       1},
      // Keys that only look alike, and values already hidden, stay.
      {"Author: Jane <j@x>\nprimary key: id\nkey: value\nPWD=/srv/app\ntokens 12\n",
       {},
       "Author: Jane <j@x>\nprimary key: id\nkey: value\nPWD=/srv/app\ntokens 12\n",
       0},
      {"password:\n  file: x\n", {}, "password:\n  file: x\n", 0},
      {"12:30:45 up 3 days\nfe80::1:2:3:4\n", {}, "12:30:45 up 3 days\nfe80::1:2:3:4\n", 0},
      {"token=known-value-1", {"known-value-1"}, "token=[đã ẩn]", 1},
  };
  for (const Case& c : cases) {
    Redacted r = redactSecrets(c.text, c.known);
    EXPECT_EQ(r.text, c.expected) << c.text;
    EXPECT_EQ(r.hidden, c.hidden) << c.text;
  }
}

class RedactForAI : public ::testing::Test {
 protected:
  void SetUp() override { world.ctx.cwd = dir.path(); }
  testing::TempDir dir;
  testing::FakeWorld world;
  Config config;
};

TEST_F(RedactForAI, TheTokenAndTheProjectsEnvValuesAreKnownSecrets) {
  config.token = "kest_abc";
  dir.write(".env",
            "# comment\nDB_PASSWORD=\"s3cr3t pass\"\nAPI_KEY='k-123456'\nPORT=80\nEMPTY=\n"
            "NODE_ENV=production\nSAME=kest_abc\n");
  EXPECT_EQ(knownSecretValues(world.ctx, config),
            (Strings{"kest_abc", "k-123456", "s3cr3t pass", "production"}));

  std::string sent =
      redactForAI(world.ctx, config, "db s3cr3t pass, key k-123456, port 80, token kest_abc\n");
  EXPECT_EQ(sent, "db [đã ẩn], key [đã ẩn], port 80, token [đã ẩn]\n");
  EXPECT_EQ(world.out(), "  • Đã ẩn 3 giá trị bí mật trước khi gửi cho AI\n");
}

TEST_F(RedactForAI, EveryTokenTheToolKnowsAndItsEnvironmentsSecretsAreKnown) {
  // KEST_TOKEN replaced the stored token for this run: both are secrets.
  config.token = "env-token-2222";
  config.tokenOverride = EnvironmentOverride{"stored-token-1111", "env-token-2222"};
  world.env.vars["KEST_TOKEN"] = "env-token-2222";
  world.procs.environment = {"AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI-aws", "MY_SERVICE_PASSWORD=svc-pass-123",
                             "FEATURE_TOKEN=true", "PATH=/usr/bin:/bin", "EDITOR=vim-editor-x"};
  Strings known = knownSecretValues(world.ctx, config);
  EXPECT_EQ(known, (Strings{"env-token-2222", "stored-token-1111", "wJalrXUtnFEMI-aws", "svc-pass-123"}));
  EXPECT_EQ(redactSecrets("a stored-token-1111 b env-token-2222 c svc-pass-123 vim-editor-x", known).text,
            "a [đã ẩn] b [đã ẩn] c [đã ẩn] vim-editor-x");
}

TEST_F(RedactForAI, TheRequestsContextAndMessagesAreRedacted) {
  config.token = "kest_abc";
  std::vector<ChatContext> context{{"package.json", R"({"name":"x","apiKey":"k-9"})"}, {"files", "a\nb"}};
  Conversation messages{{"user", "my token kest_abc"}, {"assistant", "ok"}};
  redactRequest(world.ctx, config, context, messages);
  EXPECT_EQ(context[0].content, R"({"name":"x","apiKey":"[đã ẩn]"})");
  EXPECT_EQ(context[1].content, "a\nb");
  EXPECT_EQ(messages[0].content, "my token [đã ẩn]");
  EXPECT_EQ(world.out(), "");
}

TEST(PrintedEnvironment, TheValuesAnEnvListingShows) {
  EXPECT_EQ(printedEnvironmentValues("DB_URL=mysql://x\nA=on\nnot a line\nLONG=value=with=eq\r\n"),
            (Strings{"mysql://x", "value=with=eq"}));
  EXPECT_EQ(printedEnvironmentValues(R"({"DB":"secret-db","N":"1234","X":7})"),
            (Strings{"secret-db", "1234"}));
  EXPECT_TRUE(printedEnvironmentValues("Không có env vars\n").empty());
}

TEST_F(RedactForAI, NothingHiddenPrintsNothing) {
  EXPECT_TRUE(knownSecretValues(world.ctx, config).empty());  // no token, no .env
  EXPECT_EQ(redactForAI(world.ctx, config, "plain output\n"), "plain output\n");
  EXPECT_EQ(world.out(), "");
}

}  // namespace
}  // namespace kest
