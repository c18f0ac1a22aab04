#include "update/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The low-level SHA-256 functions pull only the hash's own objects out of the static archive
// and need no provider or configuration set-up, unlike the EVP interface that replaces them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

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
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{"open " + path + ": " + std::strerror(errno)};
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Error{"read " + path + ": " + std::strerror(err)};
    }
    if (n == 0) break;
    SHA256_Update(&ctx, buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256_Final(digest, &ctx);
  return toHex(digest, sizeof digest);
}

}  // namespace kest
