// The in-process minisign verifier against signatures made three ways: by the tests' signer
// (tampered part by part), by minisign itself (committed fixtures), and, when minisign is
// installed, by minisign during the test, with ours checked by minisign in turn.
#include "update/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "minisign_signer.h"
#include "run_binary.h"
#include "test_files.h"

namespace kest {
namespace {

using ::testing::HasSubstr;
using testing::MinisignSecretKey;
using testing::MinisignSignatureParts;
using testing::MinisignSignOptions;
using testing::TempDir;

const std::string kFixtures = std::string(KEST_SOURCE_DIR) + "/tests/fixtures/minisign/";
const std::string kContent = "#!/bin/sh\necho kest-container v9.9.9\n";

// This goes through the parser under test, so the verifier gets a key in the form it has in use. A
// function that returns a value can't use ASSERT, so a failed parse is recorded and an empty key
// is returned; dereferencing `key` at that point would not be valid.
MinisignPublicKey publicKeyOf(const MinisignSecretKey& secret) {
  auto key = parseMinisignPublicKey(testing::minisignPublicKeyLine(secret));
  EXPECT_TRUE(key.ok()) << key.error().message;
  return key.ok() ? *key : MinisignPublicKey{};
}

// The verifier's verdict on `signature` over a file holding `content`: "" when it verifies.
std::string verdict(const MinisignPublicKey& key, const std::string& content, const std::string& signature) {
  TempDir dir;
  Status status = verifyMinisignFile(key, dir.write("release", content), signature);
  return status.ok() ? "" : status.error().message;
}

std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The first `count` lines of the text, each with its line feed.
std::string firstLines(const std::string& text, int count) {
  std::size_t end = 0;
  // `end` is the start of the next line: for "a\nbc\nd" and a count of 2 it goes 0, 2, 5, which
  // gives "a\nbc\n". The text must hold at least `count` line feeds, since a failed find returns
  // npos and adding 1 wraps it to 0, back to the top.
  for (int i = 0; i < count; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

std::string replaceLine(const std::string& text, int index, const std::string& line) {
  std::size_t begin = 0;
  for (int i = 0; i < index; ++i) begin = text.find('\n', begin) + 1;
  std::size_t end = text.find('\n', begin);
  return text.substr(0, begin) + line + text.substr(end);
}

TEST(MinisignVerify, AcceptsGoodSignaturesInEveryForm) {
  const MinisignSecretKey secret = testing::minisignTestKey();
  const MinisignPublicKey key = publicKeyOf(secret);
  const std::string prehashed = testing::minisignSign(secret, kContent);
  const std::string legacy = testing::minisignSign(secret, kContent, {.legacy = true});
  struct Case {
    const char* name;
    std::string content;
    std::string signature;
  };
  // The empty-file rows make sure that reading no bytes still ends in a real check, in both forms.
  // The 200000-byte row needs the hash to carry over from one read to the next, and an empty
  // trusted comment must still pass its own signature check.
  const std::vector<Case> cases = {
      {"prehashed", kContent, prehashed},
      {"legacy", kContent, legacy},
      {"CRLF line ends", kContent, withCrlf(prehashed)},
      {"CRLF legacy", kContent, withCrlf(legacy)},
      {"no final line feed", kContent, prehashed.substr(0, prehashed.size() - 1)},
      {"blank lines after", kContent, prehashed + "\n\n"},
      {"empty file", "", testing::minisignSign(secret, "")},
      {"empty file, legacy", "", testing::minisignSign(secret, "", {.legacy = true})},
      {"empty trusted comment", kContent, testing::minisignSign(secret, kContent, {.trustedComment = ""})},
      {"file larger than a read", std::string(200000, 'x'),
       testing::minisignSign(secret, std::string(200000, 'x'))},
      {"untrusted comment changed", kContent,
       replaceLine(prehashed, 0, "untrusted comment: anything at all, it is not signed")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(key, c.content, c.signature), "") << c.name;
  }
}

// The parts are changed after signing and then encoded again, so the signature file stays well
// formed and the refusal has to come from the cryptographic check or the key id, not from the
// parser.
TEST(MinisignVerify, RefusesEveryTamperedPart) {
  const MinisignSecretKey secret = testing::minisignTestKey();
  const MinisignPublicKey key = publicKeyOf(secret);
  MinisignSecretKey other = testing::generateMinisignKey();
  // The key id is a plain label and not derived from the key, so another key can carry it. Copying
  // it gets this signer past the id check and leaves the signature itself to give it away.
  MinisignSecretKey sameIdOtherKey = testing::generateMinisignKey();
  sameIdOtherKey.keyId = secret.keyId;
  // replace(3, 1, 1, c) swaps the byte at index 3 for one copy of c. That byte is the 'b' of
  // "/bin": 0x62 ^ 0x01 is 0x63, so the path starts "/cin" and the length stays the same.
  const std::string flippedContent =
      std::string(kContent).replace(3, 1, 1, static_cast<char>(kContent[3] ^ 0x01));

  struct Case {
    const char* name;
    bool legacy;
    std::function<void(MinisignSignatureParts&)> tamper;
    std::string content;  // the file the signature is checked against
    std::string expected;
  };
  auto none = [](MinisignSignatureParts&) {};
  // Which of the two messages comes back also fixes the order of the checks. A flipped bit in the
  // file signature breaks the global signature too, since that covers the signature bytes, yet the
  // rows expect the file mismatch: the file signature has to be judged first.
  const std::string mismatch = "signature does not match the file";
  const std::string commentMismatch = "trusted comment signature does not match";
  const std::vector<Case> cases = {
      {"flipped bit in the file", false, none, flippedContent, mismatch},
      {"flipped bit in the file, legacy", true, none, flippedContent, mismatch},
      {"file with a byte more", false, none, kContent + "\n", mismatch},
      {"flipped bit in the signature", false, [](auto& p) { p.signature[17] ^= 0x20; }, kContent, mismatch},
      {"flipped bit in the signature, legacy", true, [](auto& p) { p.signature[63] ^= 0x01; }, kContent,
       mismatch},
      // A legacy signature presented as prehashed (and back) covers another message.
      {"legacy signature marked prehashed", true,
       [](auto& p) {
         // The tag decides what Ed25519 is checked over: with 'E','D' it is the BLAKE2b hash of
         // the file, with 'E','d' the file itself. Only the tag changes here, so sound signature
         // bytes are tried on the wrong message.
         p.algorithm = {'E', 'D'};
       },
       kContent, mismatch},
      {"prehashed signature marked legacy", false,
       [](auto& p) {
         p.algorithm = {'E', 'd'};
       },
       kContent, mismatch},
      {"flipped bit in the trusted comment", false, [](auto& p) { p.trustedComment[4] ^= 0x01; }, kContent,
       commentMismatch},
      {"trusted comment lengthened", false, [](auto& p) { p.trustedComment += " "; }, kContent,
       commentMismatch},
      {"flipped bit in the global signature", false, [](auto& p) { p.globalSignature[0] ^= 0x80; }, kContent,
       commentMismatch},
      // The comment of another signature with its own valid global signature: the global
      // signature binds the comment to this file signature.
      {"global signature of another file's signature", false,
       [&](auto& p) {
         auto otherParts = testing::minisignSignParts(secret, "other file");
         p.globalSignature = otherParts.globalSignature;
       },
       kContent, commentMismatch},
  };
  for (const auto& c : cases) {
    // The signature is made over kContent in the row's form, while c.content is what it is checked
    // against; this lets the first rows change the file and leave the signature alone.
    auto parts = testing::minisignSignParts(secret, kContent, {.legacy = c.legacy});
    c.tamper(parts);
    EXPECT_EQ(verdict(key, c.content, testing::formatMinisignSignature(parts)), c.expected) << c.name;
  }

  // Another key entirely: refused on its key id, both ids named as minisign prints them.
  EXPECT_EQ(verdict(key, kContent, testing::minisignSign(other, kContent)),
            "signature: key id " + minisignKeyIdHex(other.keyId) + " is not the release key " +
                minisignKeyIdHex(secret.keyId));
  // Another key posing under the release key's id: refused on the signature itself.
  EXPECT_EQ(verdict(key, kContent, testing::minisignSign(sameIdOtherKey, kContent)), mismatch);
  EXPECT_EQ(verdict(key, kContent, testing::minisignSign(sameIdOtherKey, kContent, {.legacy = true})),
            mismatch);
}

TEST(MinisignVerify, RefusesMalformedSignatureFiles) {
  const MinisignSecretKey secret = testing::minisignTestKey();
  const MinisignPublicKey key = publicKeyOf(secret);
  const std::string good = testing::minisignSign(secret, kContent);
  // Everything but the two tag bytes is sound, so these rows get through the base64 and length
  // checks and are stopped by the tag alone. 'e','d' shows that case counts.
  auto withAlgorithm = [&](char a, char b) {
    auto parts = testing::minisignSignParts(secret, kContent);
    parts.algorithm = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
    return testing::formatMinisignSignature(parts);
  };
  const std::string signatureLine = firstLines(good, 2).substr(firstLines(good, 1).size());
  const std::string globalLine = good.substr(firstLines(good, 3).size());
  struct Case {
    const char* name;
    std::string signature;
    std::string expected;
  };
  const std::string prefix = "malformed signature file: ";
  const std::vector<Case> cases = {
      {"empty", "", prefix + "empty"},
      {"only the untrusted comment", firstLines(good, 1), prefix + "no signature line"},
      {"no trusted comment", firstLines(good, 2), prefix + "no trusted comment line"},
      {"no global signature", firstLines(good, 3), prefix + "no trusted comment signature line"},
      {"truncated in the signature line", good.substr(0, firstLines(good, 1).size() + 40),
       prefix + "the signature line is not base64 of 74 bytes"},
      {"truncated in the global signature", good.substr(0, good.size() - 10),
       prefix + "the trusted comment signature line is not base64 of 64 bytes"},
      {"no untrusted comment prefix", replaceLine(good, 0, "comment: x"),
       prefix + "no untrusted comment line"},
      {"lines in the wrong order", signatureLine + firstLines(good, 1), prefix + "no untrusted comment line"},
      {"trusted comment without its prefix", replaceLine(good, 2, "trusted: x"),
       prefix + "no trusted comment line"},
      {"letter outside base64", replaceLine(good, 1, "!" + signatureLine.substr(1, signatureLine.size() - 2)),
       prefix + "the signature line is not base64 of 74 bytes"},
      {"white space in base64", replaceLine(good, 1, " " + signatureLine.substr(1, signatureLine.size() - 2)),
       prefix + "the signature line is not base64 of 74 bytes"},
      {"padding missing", replaceLine(good, 3, globalLine.substr(0, globalLine.size() - 3)),
       prefix + "the trusted comment signature line is not base64 of 64 bytes"},
      {"stray bits before the padding", replaceLine(good, 3, globalLine.substr(0, 85) + "B=="),
       prefix + "the trusted comment signature line is not base64 of 64 bytes"},
      {"wrong algorithm", withAlgorithm('E', 'X'), prefix + "unknown signature algorithm"},
      {"algorithm of a public key file in lower case", withAlgorithm('e', 'd'),
       prefix + "unknown signature algorithm"},
      {"a public key instead", testing::minisignPublicKeyFile(secret),
       prefix + "the signature line is not base64 of 74 bytes"},
      {"text after the signature", good + "more\n", prefix + "text after the trusted comment signature"},
      {"oversize",
       "untrusted comment: " + std::string(64 * 1024, 'x') + "\n" + good.substr(firstLines(good, 1).size()),
       prefix + "larger than 64 KiB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(key, kContent, c.signature), c.expected) << c.name;
  }
}

TEST(MinisignVerify, FileErrorsAndTheLegacySizeBound) {
  const MinisignSecretKey secret = testing::minisignTestKey();
  const MinisignPublicKey key = publicKeyOf(secret);
  TempDir dir;
  Status missing = verifyMinisignFile(key, dir.file("absent"), testing::minisignSign(secret, kContent));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "open " + dir.file("absent") + ": No such file or directory");

  // A sparse file past the bound: refused from its size, before anything is read.
  const std::string big = dir.write("big", "");
  // One byte over the bound: 268435457 bytes. truncate extends the empty file with a hole that
  // reads as zeros, so the test doesn't have to write that much.
  ASSERT_EQ(::truncate(big.c_str(), 256ll * 1024 * 1024 + 1), 0);
  // A legacy signature covers the file itself and not a hash of it, so the whole content is needed
  // at once to check it; a bound keeps that from using memory without limit.
  Status legacy = verifyMinisignFile(key, big, testing::minisignSign(secret, "", {.legacy = true}));
  ASSERT_FALSE(legacy.ok());
  EXPECT_EQ(legacy.error().message,
            "signature: a legacy signature over a file larger than 256 MiB is refused");
  // A file whose size fstat does not know (a device never ends): the bound holds while reading.
  Status endless = verifyMinisignFile(key, "/dev/zero", testing::minisignSign(secret, "", {.legacy = true}));
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.error().message,
            "signature: a legacy signature over a file larger than 256 MiB is refused");
  // The prehashed form streams the file, so its size does not matter.
  Status prehashed = verifyMinisignFile(key, big, testing::minisignSign(secret, ""));
  // The signature was made over an empty file and this one holds 268435457 zero bytes, so a
  // mismatch is the right outcome. It shows that the check got past the size and compared the
  // content.
  ASSERT_FALSE(prehashed.ok());
  EXPECT_EQ(prehashed.error().message, "signature does not match the file");
}

TEST(MinisignPublicKeyParse, ReadsTheLineOrTheWholeFile) {
  const MinisignSecretKey secret = testing::minisignTestKey();
  const std::string line = testing::minisignPublicKeyLine(secret);
  const std::string file = testing::minisignPublicKeyFile(secret);
  const std::string signature = testing::minisignSign(secret, kContent);
  for (const std::string& text :
       {line, line + "\n", "  " + line + "\t\n", file, withCrlf(file), file + "\n\n"}) {
    auto key = parseMinisignPublicKey(text);
    ASSERT_TRUE(key.ok()) << text << ": " << key.error().message;
    EXPECT_EQ(key->keyId, secret.keyId) << text;
    // The key bytes are the real ones: the signature verifies with the parsed key.
    EXPECT_EQ(verdict(*key, kContent, signature), "") << text;
  }
}

TEST(MinisignPublicKeyParse, RefusesBadKeys) {
  const MinisignSecretKey secret = testing::minisignTestKey();
  const std::string line = testing::minisignPublicKeyLine(secret);
  const std::string signature = testing::minisignSign(secret, "x");
  const std::string signatureLine = firstLines(signature, 2).substr(firstLines(signature, 1).size());
  // A key line starts with 'E','d', bytes 0x45 0x64, which base64 spells R, W and a third letter
  // with the last 4 bits of 'd' and 2 bits of the key id. For 'D', 0x44, the second letter goes
  // from W (010110) to U (010100). Setting the third to Q may clear the two key id bits, which
  // doesn't matter when the algorithm is refused.
  std::string prehashedAlgorithm = line;
  prehashedAlgorithm[2] = 'Q';  // "ED" rather than "Ed": 'E','D' encode to "RUQ"/"RUR"/…
  prehashedAlgorithm[1] = 'U';
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::string prefix = "malformed public key: ";
  // 42 bytes (2 for the algorithm, 8 for the key id, 32 for the key) fill 56 base64 characters
  // with no padding, so a letter less or more can't give the right length. "RW!!" replaces four
  // letters with four, which leaves the alphabet as the only thing wrong in that row.
  const std::vector<Case> cases = {
      {"empty", "", prefix + "empty"},
      {"blank lines", "\n \n", prefix + "empty"},
      {"not base64", "RW!!" + line.substr(4), prefix + "not base64 of 42 bytes"},
      {"one letter short", line.substr(1), prefix + "not base64 of 42 bytes"},
      {"one letter more", line + "A", prefix + "not base64 of 42 bytes"},
      {"a signature line", signatureLine, prefix + "not base64 of 42 bytes"},
      {"another algorithm", prehashedAlgorithm, prefix + "not an Ed25519 key"},
      {"comment without its prefix", "minisign public key\n" + line + "\n",
       prefix + "expected a comment line and the key"},
      {"three lines", testing::minisignPublicKeyFile(secret) + line + "\n",
       prefix + "expected a comment line and the key"},
  };
  for (const auto& c : cases) {
    auto key = parseMinisignPublicKey(c.text);
    ASSERT_FALSE(key.ok()) << c.name;
    EXPECT_EQ(key.error().message, c.expected) << c.name;
  }
}

TEST(MinisignKeyId, PrintsAsMinisignDoes) {
  // keys/kest-release.pub's comment names the id minisign printed when it made the key.
  auto release =
      parseMinisignPublicKey(testing::readFile(std::string(KEST_SOURCE_DIR) + "/keys/kest-release.pub"));
  ASSERT_TRUE(release.ok()) << release.error().message;
  // The id is compared with fixed text because a wrong byte order would go unseen if both sides
  // came from the same function. minisign reads the 8 bytes as a little-endian number, so the last
  // byte prints first.
  EXPECT_EQ(minisignKeyIdHex(release->keyId), "C544BE67DD73A660");
  // The tests' .pub file says the same as the verifier.
  const MinisignSecretKey secret = testing::minisignTestKey();
  EXPECT_EQ(testing::minisignPublicKeyFile(secret), "untrusted comment: minisign public key " +
                                                        minisignKeyIdHex(secret.keyId) + "\n" +
                                                        testing::minisignPublicKeyLine(secret) + "\n");
}

TEST(MinisignReleaseKey, TestProgramsTrustTheTestBuildsKey) {
  EXPECT_EQ(releasePublicKey(), testing::minisignPublicKeyLine(testing::minisignTestKey()));
  auto fromFile = parseMinisignPublicKey(testing::readFile(KEST_TEST_PUBLIC_KEY_FILE));
  ASSERT_TRUE(fromFile.ok()) << fromFile.error().message;
  auto trusted = parseMinisignPublicKey(releasePublicKey());
  ASSERT_TRUE(trusted.ok()) << trusted.error().message;
  EXPECT_EQ(trusted->keyId, fromFile->keyId);
  // Equal ids prove little, since two keys can share one, as sameIdOtherKey does above; the key
  // bytes settle it.
  EXPECT_EQ(trusted->key, fromFile->key);
  // Never the project's own key: a test could otherwise pass on a real release's signature.
  auto project =
      parseMinisignPublicKey(testing::readFile(std::string(KEST_SOURCE_DIR) + "/keys/kest-release.pub"));
  ASSERT_TRUE(project.ok());
  EXPECT_NE(trusted->key, project->key);
}

// Signatures minisign 0.11 made (tests/fixtures/minisign; its secret key was thrown away).
TEST(MinisignFixtures, VerifiesWhatMinisignSigned) {
  auto key = parseMinisignPublicKey(testing::readFile(kFixtures + "minisign.pub"));
  ASSERT_TRUE(key.ok()) << key.error().message;
  EXPECT_EQ(minisignKeyIdHex(key->keyId), "8D3EB8ADF8FD2B5F");
  const std::string file = kFixtures + "release.txt";
  for (const char* name : {"release.txt.minisig", "release.txt.legacy.minisig"}) {
    const std::string text = testing::readFile(kFixtures + name);
    Status status = verifyMinisignFile(*key, file, text);
    EXPECT_TRUE(status.ok()) << name << ": " << status.error().message;
    EXPECT_EQ(verdict(*key, testing::readFile(file) + "x", text), "signature does not match the file")
        << name;
  }
  auto parsed = parseMinisignSignature(testing::readFile(kFixtures + "release.txt.minisig"));
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->prehashed);
  // The parser strips the "trusted comment: " prefix and keeps the tab inside the text. It has to
  // hand the text on unchanged, because the global signature is made over these bytes.
  EXPECT_EQ(parsed->trustedComment, "file:release.txt\tversion:1.2.1");
  auto legacy = parseMinisignSignature(testing::readFile(kFixtures + "release.txt.legacy.minisig"));
  ASSERT_TRUE(legacy.ok());
  EXPECT_FALSE(legacy->prehashed);
}

// minisign on PATH, or "" when it is not installed.
std::string findMinisign() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  std::size_t begin = 0;
  // With <= the entry after the last colon is still looked at when it is empty, and the loop ends
  // because `begin` then passes size(): for "/a:/b", of size 5, it goes 0, 3, 6.
  while (begin <= dirs.size()) {
    std::size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(begin, end - begin) + "/minisign";
    // `end > begin` skips empty entries, as in "/a::/b", for which the candidate would be
    // "/minisign" in the root directory.
    if (end > begin && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return "";
}

// The callers name their files with -m, -x, -p and -s or give the key with -P, so nothing falls
// back on minisign's default paths, such as a secret key in the home directory.
testing::RunResult runMinisign(const std::string& minisign, const std::vector<std::string>& args) {
  testing::RunOptions options;
  options.program = minisign;
  options.args = args;
  options.env = {{"PATH", "/usr/bin:/bin"}};
  return testing::runProgram(options);
}

TEST(MinisignCrossCheck, MinisignAcceptsOursAndWeAcceptMinisigns) {
  const std::string minisign = findMinisign();
  if (minisign.empty()) GTEST_SKIP() << "minisign is not on PATH: the cross-check with it is skipped";
  TempDir dir;
  const std::string file = dir.write("kest-container-linux-amd64", kContent);

  // Ours, checked by minisign, both forms.
  const MinisignSecretKey secret = testing::minisignTestKey();
  for (bool legacy : {false, true}) {
    dir.write("ours.minisig",
              testing::minisignSign(secret, kContent, {.legacy = legacy, .trustedComment = "ours"}));
    auto r = runMinisign(minisign, {"-V", "-m", file, "-x", dir.file("ours.minisig"), "-P",
                                    testing::minisignPublicKeyLine(secret)});
    EXPECT_EQ(r.exitCode, 0) << "legacy=" << legacy << "\n" << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Trusted comment: ours"));
  }
  // And minisign refuses what ours refuses.
  auto parts = testing::minisignSignParts(secret, kContent);
  // The file signature stays valid, so minisign can only refuse this through the global signature,
  // the case that RefusesEveryTamperedPart expects as commentMismatch.
  parts.trustedComment = "changed";
  dir.write("tampered.minisig", testing::formatMinisignSignature(parts));
  auto tampered = runMinisign(minisign, {"-V", "-m", file, "-x", dir.file("tampered.minisig"), "-P",
                                         testing::minisignPublicKeyLine(secret)});
  EXPECT_NE(tampered.exitCode, 0) << tampered.out;

  // minisign's, with a key it makes now, checked by ours.
  auto made = runMinisign(minisign, {"-G", "-W", "-p", dir.file("k.pub"), "-s", dir.file("k.key")});
  // -W makes a key without a password, so neither this run nor the signing below stops to ask for
  // one.
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  auto key = parseMinisignPublicKey(testing::readFile(dir.file("k.pub")));
  ASSERT_TRUE(key.ok()) << key.error().message;
  for (bool legacy : {false, true}) {
    std::vector<std::string> args = {"-S",
                                     "-s",
                                     dir.file("k.key"),
                                     "-m",
                                     file,
                                     "-x",
                                     dir.file("theirs.minisig"),
                                     "-t",
                                     "timestamp:1\tfile:kest-container-linux-amd64"};
    if (legacy) args.push_back("-l");
    auto signedRun = runMinisign(minisign, args);
    // This must end the test on failure: in the second round the first round's theirs.minisig is
    // still there, and it would verify and pass for a legacy signature.
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.out << signedRun.err;
    const std::string text = testing::readFile(dir.file("theirs.minisig"));
    Status status = verifyMinisignFile(*key, file, text);
    EXPECT_TRUE(status.ok()) << "legacy=" << legacy << ": " << status.error().message;
    EXPECT_EQ(verdict(*key, kContent + "x", text), "signature does not match the file");
    // The test's key is not minisign's: refused by its id.
    EXPECT_THAT(verdict(publicKeyOf(secret), kContent, text), HasSubstr("is not the release key"));
  }
}

}  // namespace
}  // namespace kest
