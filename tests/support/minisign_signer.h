// Signing in the minisign format for tests (libsodium's Ed25519 and BLAKE2b-512): the .minisig
// text minisign itself writes, from a key the test build made or one made on the spot.
//
//   MinisignSignOptions options{.trustedComment = "file:kest-container-linux-amd64"};
//   std::string sig = minisignSign(minisignTestKey(), fileBytes, options);
//   auto key = parseMinisignPublicKey(minisignPublicKeyLine(minisignTestKey()));
//
// Secret keys are kept in a plain test-only form (minisignSecretKeyText), never minisign's
// encrypted one. Everything here but minisignTestKey() needs only libsodium, so the build's key
// generator (keygen/make_minisign_key.cpp) shares it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kest::testing {

struct MinisignSecretKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> seed{};  // the Ed25519 private key
};

// A fresh key pair with a random key id.
MinisignSecretKey generateMinisignKey();

// The key the test build generated: the one the tests' releasePublicKey() and
// kest-container-testkey trust (read from KEST_TEST_SECRET_KEY; aborts when it is missing).
MinisignSecretKey minisignTestKey();

// The public key's one-line base64 form ("Ed" + key id + key), and the whole .pub file.
std::string minisignPublicKeyLine(const MinisignSecretKey& key);
std::string minisignPublicKeyFile(const MinisignSecretKey& key);

// The test-only secret key file: a comment line, then the key id and the seed in hex.
std::string minisignSecretKeyText(const MinisignSecretKey& key);
std::optional<MinisignSecretKey> parseMinisignSecretKeyText(std::string_view text);

struct MinisignSignOptions {
  bool legacy = false;  // "Ed": the signature covers the data itself, not its BLAKE2b-512
  std::string trustedComment = "timestamp:1700000000\tfile:kest-container-linux-amd64\thashed";
  std::string untrustedComment = "signature from minisign secret key";
};

// The parts of a .minisig before they are written out: a test changes one and formats it.
struct MinisignSignatureParts {
  std::string untrustedComment;
  std::array<std::uint8_t, 2> algorithm{};  // "ED" or "Ed"
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};
};

MinisignSignatureParts minisignSignParts(const MinisignSecretKey& key, std::string_view data,
                                         const MinisignSignOptions& options = {});
// The four lines, each ending in "\n", exactly as minisign writes them.
std::string formatMinisignSignature(const MinisignSignatureParts& parts);
// formatMinisignSignature(minisignSignParts(...)).
std::string minisignSign(const MinisignSecretKey& key, std::string_view data,
                         const MinisignSignOptions& options = {});

// The global signature over `parts`' signature and trusted comment, made again (after a test
// changed the comment and wants it signed).
std::array<std::uint8_t, 64> minisignGlobalSignature(const MinisignSecretKey& key,
                                                     const MinisignSignatureParts& parts);

std::string base64Encode(const std::uint8_t* bytes, std::size_t size);

}  // namespace kest::testing
