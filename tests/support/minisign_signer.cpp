#include "minisign_signer.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kest::testing {
namespace {

// A failure of libsodium here is a broken test build, not a case under test.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "minisign test signer: %s failed\n", what);
  std::abort();
}

void initSodium() {
  if (sodium_init() < 0) die("sodium_init");
}

// libsodium's secret key is the seed followed by the public key.
struct KeyPair {
  std::array<std::uint8_t, crypto_sign_ed25519_PUBLICKEYBYTES> publicKey{};
  std::array<std::uint8_t, crypto_sign_ed25519_SECRETKEYBYTES> secretKey{};
};

KeyPair keyPairOf(const MinisignSecretKey& key) {
  static_assert(std::tuple_size_v<decltype(key.seed)> == crypto_sign_ed25519_SEEDBYTES);
  initSodium();
  KeyPair pair;
  if (crypto_sign_ed25519_seed_keypair(pair.publicKey.data(), pair.secretKey.data(), key.seed.data()) != 0)
    die("crypto_sign_ed25519_seed_keypair");
  return pair;
}

std::array<std::uint8_t, 64> ed25519Sign(const MinisignSecretKey& key, const std::uint8_t* message,
                                         std::size_t size) {
  const KeyPair pair = keyPairOf(key);
  std::array<std::uint8_t, crypto_sign_ed25519_BYTES> signature{};
  if (crypto_sign_ed25519_detached(signature.data(), nullptr, message, size, pair.secretKey.data()) != 0)
    die("Ed25519 signing");
  return signature;
}

std::vector<std::uint8_t> blake2b512(std::string_view data) {
  initSodium();
  std::vector<std::uint8_t> digest(crypto_generichash_blake2b_BYTES_MAX);
  if (crypto_generichash_blake2b(digest.data(), digest.size(),
                                 reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), nullptr,
                                 0) != 0)
    die("BLAKE2b-512");
  return digest;
}

std::string toHex(const std::uint8_t* bytes, std::size_t size) {
  std::string hex(2 * size + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, size);
  hex.pop_back();
  return hex;
}

template <std::size_t N>
bool fromHex(std::string_view hex, std::array<std::uint8_t, N>& out) {
  std::size_t size = 0;
  return sodium_hex2bin(out.data(), N, hex.data(), hex.size(), nullptr, &size, nullptr) == 0 && size == N;
}

constexpr std::string_view kSecretKeyComment = "kest test minisign secret key (not minisign's format)";

}  // namespace

std::string base64Encode(const std::uint8_t* bytes, std::size_t size) {
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

MinisignSecretKey generateMinisignKey() {
  initSodium();
  MinisignSecretKey key;
  randombytes_buf(key.keyId.data(), key.keyId.size());
  randombytes_buf(key.seed.data(), key.seed.size());
  return key;
}

std::string minisignPublicKeyLine(const MinisignSecretKey& key) {
  std::vector<std::uint8_t> bytes{'E', 'd'};
  bytes.insert(bytes.end(), key.keyId.begin(), key.keyId.end());
  const auto publicKey = keyPairOf(key).publicKey;
  bytes.insert(bytes.end(), publicKey.begin(), publicKey.end());
  return base64Encode(bytes.data(), bytes.size());
}

std::string minisignPublicKeyFile(const MinisignSecretKey& key) {
  std::string id;
  // Walks the id backwards, since minisign shows it as a little-endian number: bytes 01 02 ... 08
  // read as 0807...01. The loop after it raises the hex letters to upper case.
  for (auto byte = key.keyId.rbegin(); byte != key.keyId.rend(); ++byte) id += toHex(&*byte, 1);
  for (char& c : id) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  return "untrusted comment: minisign public key " + id + "\n" + minisignPublicKeyLine(key) + "\n";
}

std::string minisignSecretKeyText(const MinisignSecretKey& key) {
  return std::string(kSecretKeyComment) + "\n" + toHex(key.keyId.data(), key.keyId.size()) + "\n" +
         toHex(key.seed.data(), key.seed.size()) + "\n";
}

std::optional<MinisignSecretKey> parseMinisignSecretKeyText(std::string_view text) {
  std::string expected = std::string(kSecretKeyComment) + "\n";
  // The comment line must match exactly, which also keeps a real minisign secret key file from
  // being parsed as this form.
  if (!text.starts_with(expected)) return std::nullopt;
  text.remove_prefix(expected.size());
  MinisignSecretKey key;
  // 16 hex digits of key id, a newline, 64 of seed and a newline: 82 characters. The length is
  // tested first so that text[16] and back() are in range.
  if (text.size() != 16 + 1 + 64 + 1 || text[16] != '\n' || text.back() != '\n') return std::nullopt;
  if (!fromHex(text.substr(0, 16), key.keyId) || !fromHex(text.substr(17, 64), key.seed)) return std::nullopt;
  return key;
}

std::array<std::uint8_t, 64> minisignGlobalSignature(const MinisignSecretKey& key,
                                                     const MinisignSignatureParts& parts) {
  // Covers the 64 signature bytes followed directly by the trusted comment's text, without its
  // "trusted comment: " label or newline. This ties the comment to this one signature.
  std::vector<std::uint8_t> message(parts.signature.begin(), parts.signature.end());
  message.insert(message.end(), parts.trustedComment.begin(), parts.trustedComment.end());
  return ed25519Sign(key, message.data(), message.size());
}

MinisignSignatureParts minisignSignParts(const MinisignSecretKey& key, std::string_view data,
                                         const MinisignSignOptions& options) {
  MinisignSignatureParts parts;
  parts.untrustedComment = options.untrustedComment;
  // The letters tell a verifier what was signed: "Ed" for the data itself, "ED" for its
  // BLAKE2b-512 digest. They must agree with the branch below.
  parts.algorithm =
      options.legacy ? std::array<std::uint8_t, 2>{'E', 'd'} : std::array<std::uint8_t, 2>{'E', 'D'};
  parts.keyId = key.keyId;
  if (options.legacy) {
    parts.signature = ed25519Sign(key, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  } else {
    auto digest = blake2b512(data);
    parts.signature = ed25519Sign(key, digest.data(), digest.size());
  }
  parts.trustedComment = options.trustedComment;
  // Must come last, because it reads the signature and trusted comment set above; changing either
  // afterwards calls for a new global signature.
  parts.globalSignature = minisignGlobalSignature(key, parts);
  return parts;
}

std::string formatMinisignSignature(const MinisignSignatureParts& parts) {
  // 2 + 8 + 64 bytes make 74, so 100 base64 characters; the global signature's 64 bytes make 88.
  std::vector<std::uint8_t> line(parts.algorithm.begin(), parts.algorithm.end());
  line.insert(line.end(), parts.keyId.begin(), parts.keyId.end());
  line.insert(line.end(), parts.signature.begin(), parts.signature.end());
  return "untrusted comment: " + parts.untrustedComment + "\n" + base64Encode(line.data(), line.size()) +
         "\ntrusted comment: " + parts.trustedComment + "\n" +
         base64Encode(parts.globalSignature.data(), parts.globalSignature.size()) + "\n";
}

std::string minisignSign(const MinisignSecretKey& key, std::string_view data,
                         const MinisignSignOptions& options) {
  return formatMinisignSignature(minisignSignParts(key, data, options));
}

}  // namespace kest::testing
