#include "update/sha256.h"

// The low-level SHA-256 functions pull only the hash's own objects out of the static archive
// and need no provider or configuration set-up, unlike the EVP interface that replaces them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "config/file_io.h"

namespace kest {
namespace {

std::string toHex(const unsigned char* digest, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace

std::string sha256Hex(std::string_view data) {
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, data.data(), data.size());
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, &ctx);
  return toHex(digest, sizeof digest);
}

Result<std::string> sha256FileHex(const std::string& path) {
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  Status read = readFileInPieces(path, [&](std::string_view piece) {
    SHA256_Update(&ctx, piece.data(), piece.size());
    return Status::success();
  });
  if (!read) return read.error();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, &ctx);
  return toHex(digest, sizeof digest);
}

}  // namespace kest
