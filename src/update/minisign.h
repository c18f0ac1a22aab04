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

// Checks the .minisig text `signature` over the file at `path` with `key`: the key id, the
// signature over the file (BLAKE2b-512 prehashed, or the file itself in the legacy form) and the
// global signature over the signature and its trusted comment. An error says which failed.
Status verifyMinisignFile(const MinisignPublicKey& key, const std::string& path, std::string_view signature);

// The key this build trusts for releases, in its one-line base64 form.
std::string_view releasePublicKey();

}  // namespace kest
