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

TEST_F(RedactForAI, NothingHiddenPrintsNothing) {
  EXPECT_TRUE(knownSecretValues(world.ctx, config).empty());  // no token, no .env
  EXPECT_EQ(redactForAI(world.ctx, config, "plain output\n"), "plain output\n");
  EXPECT_EQ(world.out(), "");
}

}  // namespace
}  // namespace kest
