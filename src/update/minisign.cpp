/*
 * Turns the text of a public key and of a .minisig into fixed-size fields, then checks two Ed25519
 * signatures with them: one over the file, one over that first signature joined with the trusted
 * comment. Parsing proves only the form, so no field of a parsed signature may be relied on before
 * its check has succeeded. The two checks can run apart, the comment's before the file even
 * exists, or together through verifyMinisignFile. The first failure ends the work and comes back
 * as the error.
 */
#include "update/minisign.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <vector>

// Ed25519, BLAKE2b and base64 from libsodium (minisign's own library), linked statically: only
// the verification's objects come in.
#include <sodium.h>

#include "console/text.h"
#include "util/file_io.h"

namespace kest {
namespace {

constexpr std::size_t kMaxSignatureFileSize = 64 * 1024;
// A legacy signature covers the file itself, which Ed25519 needs whole in memory.
constexpr std::uint64_t kMaxLegacyFileSize = 256ull * 1024 * 1024;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A key starts with the same two letters as a legacy signature, yet it serves both forms: the
// signature's own letters alone choose between them.
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";

// Decodes canonical base64 of exactly `size` bytes: libsodium refuses any other letter, white
// space, padding that is missing or extra, and stray bits in the last letter, so one signature
// has one spelling.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::size_t decoded = 0;
  // A text that decodes to more than `size` bytes fails for want of room in the buffer; a shorter
  // one decodes without complaint, which is why the count is compared too.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &decoded, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      decoded != size) {
    return std::nullopt;
  }
  return bytes;
}

// The text's lines without their "\n" or "\r\n"; a last line without a line feed counts.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines = splitLines(text);
  for (std::string_view& line : lines)
    if (line.ends_with('\r')) line.remove_suffix(1);
  return lines;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

Error malformedSignature(const std::string& why) { return Error{"malformed signature file: " + why}; }
Error malformedKey(const std::string& why) { return Error{"malformed public key: " + why}; }

// True when `signature` is `key`'s Ed25519 signature of `message`.
bool ed25519Verifies(const std::array<std::uint8_t, 32>& key, const std::uint8_t* signature,
                     const std::uint8_t* message, std::size_t size) {
  // sodium_init() returns 0 the first time and 1 once it has been done, so repeating it before a
  // check is harmless. If it fails, the signature counts as not verified.
  return sodium_init() >= 0 && crypto_sign_ed25519_verify_detached(signature, message, size, key.data()) == 0;
}

// What the file signature covers: the file's BLAKE2b-512, or the file itself in the legacy form.
Result<std::vector<std::uint8_t>> signedMessage(const std::string& path, bool prehashed) {
  if (prehashed) {
    crypto_generichash_blake2b_state state;
    // 64 bytes, which makes the 512 bits. BLAKE2b mixes the digest length into its result, so init
    // and final must be given the same one.
    std::vector<std::uint8_t> digest(crypto_generichash_blake2b_BYTES_MAX);
    if (sodium_init() < 0 || crypto_generichash_blake2b_init(&state, nullptr, 0, digest.size()) != 0) {
      return Error{"signature: BLAKE2b-512 is not available"};
    }
    // Hashing piece by piece keeps memory use independent of the file's size, so this form needs
    // no size limit.
    Status read = readFileInPieces(path, [&](std::string_view piece) {
      crypto_generichash_blake2b_update(&state, reinterpret_cast<const std::uint8_t*>(piece.data()),
                                        piece.size());
      return Status::success();
    });
    if (!read) return read.error();
    crypto_generichash_blake2b_final(&state, digest.data(), digest.size());
    return digest;
  }
  const Error tooLarge{"signature: a legacy signature over a file larger than 256 MiB is refused"};
  struct stat info {};
  // Refuses early, before anything is read. A failed stat is passed over and leaves the decision
  // to the read below.
  if (::stat(path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > kMaxLegacyFileSize) {
    return tooLarge;
  }
  std::vector<std::uint8_t> contents;
  // The size is checked again while reading: the file may grow, or stat may not know it.
  Status read = readFileInPieces(path, [&](std::string_view piece) -> Status {
    // Tested before the insert, so the buffer never holds more than the limit; exactly 256 MiB
    // still passes.
    if (contents.size() + piece.size() > kMaxLegacyFileSize) return tooLarge;
    contents.insert(contents.end(), piece.begin(), piece.end());
    return Status::success();
  });
  if (!read) return read.error();
  return contents;
}

}  // namespace

Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view text) {
  // With blank lines at the end dropped, one remaining line must be the bare key and two must be a
  // .pub file with its comment first.
  std::vector<std::string_view> lines = linesOf(text);
  while (!lines.empty() && trimBlanks(lines.back()).empty()) lines.pop_back();
  std::string_view line;
  if (lines.size() == 1) {
    line = lines[0];
  } else if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) {
    line = lines[1];
  } else if (lines.empty()) {
    return malformedKey("empty");
  } else {
    return malformedKey("expected a comment line and the key");
  }
  // Two algorithm letters, eight bytes of key id and 32 of key: 42 bytes, or 56 base64 letters
  // without padding. The copies below start at offsets 2 and 10 accordingly.
  auto bytes = decodeBase64(trimBlanks(line), 2 + 8 + 32);
  if (!bytes) return malformedKey("not base64 of 42 bytes");
  if (std::string_view(reinterpret_cast<const char*>(bytes->data()), 2) != kKeyAlgorithm) {
    return malformedKey("not an Ed25519 key");
  }
  MinisignPublicKey key;
  std::memcpy(key.keyId.data(), bytes->data() + 2, key.keyId.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

Result<MinisignSignature> parseMinisignSignature(std::string_view text) {
  if (text.size() > kMaxSignatureFileSize) return malformedSignature("larger than 64 KiB");
  // Must come before the split, because lines[0] is then read without asking whether there is a
  // line.
  if (text.empty()) return malformedSignature("empty");
  std::vector<std::string_view> lines = linesOf(text);
  if (!lines[0].starts_with(kUntrustedPrefix)) return malformedSignature("no untrusted comment line");
  if (lines.size() < 2) return malformedSignature("no signature line");
  // 74 bytes are 100 base64 characters, the last a '='. Unlike the key's line this one is not
  // trimmed, so a blank at its end is refused.
  auto signature = decodeBase64(lines[1], 2 + 8 + 64);
  if (!signature) return malformedSignature("the signature line is not base64 of 74 bytes");
  // A view into the bytes of `signature`, which must therefore stay unchanged until `prehashed` is
  // set from it below.
  std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
  if (algorithm != kPrehashedAlgorithm && algorithm != kLegacyAlgorithm) {
    return malformedSignature("unknown signature algorithm");
  }
  if (lines.size() < 3 || !lines[2].starts_with(kTrustedPrefix))
    return malformedSignature("no trusted comment line");
  if (lines.size() < 4) return malformedSignature("no trusted comment signature line");
  auto global = decodeBase64(lines[3], 64);
  if (!global) return malformedSignature("the trusted comment signature line is not base64 of 64 bytes");
  // Empty lines may follow, also those that held only a '\r'; a line of blanks counts as text.
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return malformedSignature("text after the trusted comment signature");
  }
  MinisignSignature parsed;
  parsed.prehashed = algorithm == kPrehashedAlgorithm;
  std::memcpy(parsed.keyId.data(), signature->data() + 2, parsed.keyId.size());
  std::memcpy(parsed.signature.data(), signature->data() + 10, parsed.signature.size());
  // Kept byte for byte, blanks included, since the global signature covers exactly these bytes;
  // trimming here would make a good signature fail.
  parsed.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(parsed.globalSignature.data(), global->data(), parsed.globalSignature.size());
  return parsed;
}

namespace {

// Neither signature covers the key id, so a match proves nothing. It serves to tell a signature
// made with another key from a damaged one.
Status checkKeyId(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (signature.keyId == key.keyId) return Status::success();
  return Error{"signature: key id " + minisignKeyIdHex(signature.keyId) + " is not the release key " +
               minisignKeyIdHex(key.keyId)};
}

// Rebuilds the signed message: the 64 signature bytes, then the comment, so a 40-byte comment
// gives 104 bytes. Because the file's signature is part of it, a comment cannot be moved to
// another file's signature.
Status checkGlobalSignature(const MinisignPublicKey& key, const MinisignSignature& signature) {
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  if (!ed25519Verifies(key.key, signature.globalSignature.data(), global.data(), global.size())) {
    return Error{"trusted comment signature does not match"};
  }
  return Status::success();
}

}  // namespace

Status verifyMinisignComment(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (Status id = checkKeyId(key, signature); !id) return id;
  return checkGlobalSignature(key, signature);
}

// Does not compare key ids: used without verifyMinisignComment, a signature by another key is
// reported as not matching the file.
Status verifyMinisignFileSignature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   const std::string& path) {
  auto message = signedMessage(path, signature.prehashed);
  if (!message) return message.error();
  if (!ed25519Verifies(key.key, signature.signature.data(), message->data(), message->size())) {
    return Error{"signature does not match the file"};
  }
  return Status::success();
}

Status verifyMinisignFile(const MinisignPublicKey& key, const std::string& path, std::string_view signature) {
  auto parsed = parseMinisignSignature(signature);
  if (!parsed) return parsed.error();
  // The cheap comparison goes first, so a wrong key is reported before the file is read.
  if (Status id = checkKeyId(key, *parsed); !id) return id;
  if (Status file = verifyMinisignFileSignature(key, *parsed, path); !file) return file;
  return checkGlobalSignature(key, *parsed);
}

std::string minisignKeyIdHex(const std::array<std::uint8_t, 8>& keyId) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  // Runs from the last byte, the highest of a little-endian number: bytes 01 02 03 04 05 06 07 08
  // give "0807060504030201".
  for (auto byte = keyId.rbegin(); byte != keyId.rend(); ++byte) {
    hex += kDigits[*byte >> 4];
    hex += kDigits[*byte & 0x0f];
  }
  return hex;
}

}  // namespace kest
