// Signatures in the minisign format (Ed25519): the release's public key and the verification
// of a downloaded file against its .minisig, done in-process.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kest {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// A public key from its one-line base64 form, or from a whole .pub file (the comment line
// first).
Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view text);

// The four lines of a .minisig, decoded. `prehashed` is the "ED" form (the signature is over the
// file's BLAKE2b-512), false for the legacy "Ed" form (over the file itself).
struct MinisignSignature {
  bool prehashed = true;
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> globalSignature{};
};

// Reads the .minisig text (at most 64 KiB; lines may end in "\r\n"). Checks the form only, no
// signature.
Result<MinisignSignature> parseMinisignSignature(std::string_view text);

// Checks that `signature` is by `key` and that its trusted comment is the key holder's: the key
// id and the global signature (over the file signature and the comment). Needs no file, so the
// comment can be read before the file it is for is downloaded.
Status verifyMinisignComment(const MinisignPublicKey& key, const MinisignSignature& signature);

// Checks the signature over the file at `path` itself (with verifyMinisignComment: the whole
// check). A legacy signature over a file larger than 256 MiB is refused.
Status verifyMinisignFileSignature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   const std::string& path);

// Checks the .minisig text `signature` over the file at `path` with `key`: the key id, the
// signature over the file (BLAKE2b-512 prehashed, or the file itself in the legacy form) and the
// global signature over the signature and its trusted comment. An error says which failed.
// A legacy signature over a file larger than 256 MiB is refused (it would be read whole).
Status verifyMinisignFile(const MinisignPublicKey& key, const std::string& path, std::string_view signature);

// A key id as minisign prints it: the eight bytes read as a little-endian number, 16 upper-case
// hex digits.
std::string minisignKeyIdHex(const std::array<std::uint8_t, 8>& keyId);

// The key this build trusts for releases, in its one-line base64 form. Defined outside kestcore
// (src/update/release_public_key.cpp, compiled once per trusted key): the tool trusts the
// project's key, the tests and kest-container-testkey a key the test build makes.
std::string_view releasePublicKey();

}  // namespace kest
