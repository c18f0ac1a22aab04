/*
 * Creates minisign key pairs and signatures with OpenSSL for tests. A MinisignSecretKey holds only
 * a key id and an Ed25519 seed; the public key is derived from the seed whenever it is needed.
 * Signing first fills a MinisignSignatureParts and then formats it as text, and the two steps are
 * separate functions, so a caller can change a part in between. The plain-text secret key form
 * written here is read back by the parser here and must stay in step with it.
 */
#include "minisign_signer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kest::testing {
namespace {

// A failure of OpenSSL here is a broken test build, not a case under test.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "minisign test signer: %s failed\n", what);
  // Prints OpenSSL's queued errors, which carry the cause that `what` does not.
  ERR_print_errors_fp(stderr);
  std::abort();
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

Pkey privateKey(const MinisignSecretKey& key) {
  // The raw Ed25519 private key in OpenSSL is the 32-byte seed, not the 64-byte
  // seed-plus-public-key form some libraries use.
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.seed.data(), key.seed.size()));
  if (!pkey) die("EVP_PKEY_new_raw_private_key");
  return pkey;
}

std::array<std::uint8_t, 32> publicKey(const MinisignSecretKey& key) {
  std::array<std::uint8_t, 32> pk{};
  std::size_t size = pk.size();
  // The temporary key lives until the end of the full expression, so its pointer stays valid for
  // the call.
  if (EVP_PKEY_get_raw_public_key(privateKey(key).get(), pk.data(), &size) != 1)
    die("EVP_PKEY_get_raw_public_key");
  return pk;
}

std::array<std::uint8_t, 64> ed25519Sign(const MinisignSecretKey& key, const std::uint8_t* message,
                                         std::size_t size) {
  Pkey pkey = privateKey(key);
  MdCtx ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, 64> signature{};
  std::size_t signatureSize = signature.size();
  // No digest is named because Ed25519 hashes internally, and OpenSSL supports it only through the
  // one-shot EVP_DigestSign, not the update and final calls.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &signatureSize, message, size) != 1) {
    die("Ed25519 signing");
  }
  return signature;
}

std::vector<std::uint8_t> blake2b512(std::string_view data) {
  // Sized for the largest digest OpenSSL can produce, then cut to the length it reports, 64 bytes
  // for BLAKE2b-512.
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1)
    die("BLAKE2b-512");
  digest.resize(size);
  return digest;
}

std::string toHex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

// Accepts exactly 2 * N lower-case digits, the form toHex writes; "0a" gives 10 and "0A" is
// refused. On a bad digit, `out` may already be partly filled, so callers must drop it.
template <std::size_t N>
bool fromHex(std::string_view hex, std::array<std::uint8_t, N>& out) {
  if (hex.size() != 2 * N) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < N; ++i) {
    int high = digit(hex[2 * i]), low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

constexpr std::string_view kSecretKeyComment = "kest test minisign secret key (not minisign's format)";

}  // namespace

std::string base64Encode(const std::uint8_t* bytes, std::size_t size) {
  // Every started group of 3 bytes takes 4 characters, and one more is for the NUL that
  // EVP_EncodeBlock writes: 42 bytes need 56 + 1. The pop_back() below removes that NUL from the
  // text.
  std::string text((size + 2) / 3 * 4 + 1, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
  text.pop_back();
  return text;
}

MinisignSecretKey generateMinisignKey() {
  MinisignSecretKey key;
  if (RAND_bytes(key.keyId.data(), static_cast<int>(key.keyId.size())) != 1 ||
      RAND_bytes(key.seed.data(), static_cast<int>(key.seed.size())) != 1) {
    die("RAND_bytes");
  }
  return key;
}

std::string minisignPublicKeyLine(const MinisignSecretKey& key) {
  // The two letters, the 8-byte key id and the 32-byte public key make 42 bytes, so 56 base64
  // characters. The letters are "Ed" here even when the key goes on to make prehashed "ED"
  // signatures.
  std::vector<std::uint8_t> bytes{'E', 'd'};
  bytes.insert(bytes.end(), key.keyId.begin(), key.keyId.end());
  auto pk = publicKey(key);
  bytes.insert(bytes.end(), pk.begin(), pk.end());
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
