#include "update/sha256.h"

#include <sodium.h>

#include "util/file_io.h"

namespace kest {
namespace {

// libsodium's streaming SHA-256. Its one, portable implementation needs nothing of what
// sodium_init sets up (random numbers, the choice among faster code for other primitives).
class Sha256 {
 public:
  Sha256() { crypto_hash_sha256_init(&state_); }
  void add(std::string_view piece) {
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  }
  std::string hex() {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state_, digest);
    char text[2 * sizeof digest + 1];
    sodium_bin2hex(text, sizeof text, digest, sizeof digest);
    return text;
  }

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace

std::string sha256Hex(std::string_view data) {
  Sha256 hash;
  hash.add(data);
  return hash.hex();
}

Result<std::string> sha256FileHex(const std::string& path) {
  Sha256 hash;
  Status read = readFileInPieces(path, [&](std::string_view piece) {
    hash.add(piece);
    return Status::success();
  });
  if (!read) return read.error();
  return hash.hex();
}

}  // namespace kest
