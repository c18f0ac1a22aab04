#include "update/minisign.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace kest {
namespace {

constexpr std::size_t kMaxSignatureFileSize = 64 * 1024;
// A legacy signature covers the file itself, which Ed25519 needs whole in memory.
constexpr std::uint64_t kMaxLegacyFileSize = 256ull * 1024 * 1024;

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Decodes canonical base64 of exactly `size` bytes: the right length and padding, no other
// letters, no white space, and no stray bits in the last letter (the text must be what encoding
// the bytes gives back), so one signature has one spelling.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text, std::size_t size) {
  const std::size_t expectedLength = (size + 2) / 3 * 4;
  if (text.size() != expectedLength) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding != (3 - size % 3) % 3) return std::nullopt;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    if (!isBase64Letter(text[i])) return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (decoded < 0 || static_cast<std::size_t>(decoded) != bytes.size()) return std::nullopt;
  bytes.resize(size);
  std::string again(expectedLength + 1, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(again.data()), bytes.data(), static_cast<int>(size));
  again.resize(expectedLength);
  if (again != text) return std::nullopt;
  return bytes;
}

// The text's lines without their "\n" or "\r\n"; a last line without a line feed counts.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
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
  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  bool verified = pkey && ctx &&
                  EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), signature, 64, message, size) == 1;
  // A refused signature leaves its reason on this thread's error queue; nothing reads it.
  ERR_clear_error();
  return verified;
}

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads the file piece by piece into `consume`, which may stop the reading with an error.
template <class Consume>
Status readPieces(const std::string& path, int fd, Consume consume) {
  std::vector<std::uint8_t> buffer(65536);
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"read " + path + ": " + std::strerror(errno)};
    }
    if (n == 0) return Status::success();
    if (Status status = consume(buffer.data(), static_cast<std::size_t>(n)); !status) return status;
  }
}

// What the file signature covers: the file's BLAKE2b-512, or the file itself in the legacy form.
Result<std::vector<std::uint8_t>> signedMessage(const std::string& path, bool prehashed) {
  OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd() < 0) return Error{"open " + path + ": " + std::strerror(errno)};
  if (prehashed) {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) {
      ERR_clear_error();
      return Error{"signature: BLAKE2b-512 is not available"};
    }
    Status read = readPieces(path, file.fd(), [&](const std::uint8_t* piece, std::size_t size) -> Status {
      EVP_DigestUpdate(ctx.get(), piece, size);
      return Status::success();
    });
    if (!read) return read.error();
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &size);
    digest.resize(size);
    return digest;
  }
  const Error tooLarge{"signature: a legacy signature over a file larger than 256 MiB is refused"};
  struct stat info {};
  if (::fstat(file.fd(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > kMaxLegacyFileSize) {
    return tooLarge;
  }
  std::vector<std::uint8_t> contents;
  // The size is checked again while reading: the file may grow, or fstat may not know it.
  Status read = readPieces(path, file.fd(), [&](const std::uint8_t* piece, std::size_t size) -> Status {
    if (contents.size() + size > kMaxLegacyFileSize) return tooLarge;
    contents.insert(contents.end(), piece, piece + size);
    return Status::success();
  });
  if (!read) return read.error();
  return contents;
}

}  // namespace

Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view text) {
  std::vector<std::string_view> lines = splitLines(text);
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
  if (text.empty()) return malformedSignature("empty");
  std::vector<std::string_view> lines = splitLines(text);
  if (!lines[0].starts_with(kUntrustedPrefix)) return malformedSignature("no untrusted comment line");
  if (lines.size() < 2) return malformedSignature("no signature line");
  auto signature = decodeBase64(lines[1], 2 + 8 + 64);
  if (!signature) return malformedSignature("the signature line is not base64 of 74 bytes");
  std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
  if (algorithm != kPrehashedAlgorithm && algorithm != kLegacyAlgorithm) {
    return malformedSignature("unknown signature algorithm");
  }
  if (lines.size() < 3 || !lines[2].starts_with(kTrustedPrefix))
    return malformedSignature("no trusted comment line");
  if (lines.size() < 4) return malformedSignature("no trusted comment signature line");
  auto global = decodeBase64(lines[3], 64);
  if (!global) return malformedSignature("the trusted comment signature line is not base64 of 64 bytes");
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return malformedSignature("text after the trusted comment signature");
  }
  MinisignSignature parsed;
  parsed.prehashed = algorithm == kPrehashedAlgorithm;
  std::memcpy(parsed.keyId.data(), signature->data() + 2, parsed.keyId.size());
  std::memcpy(parsed.signature.data(), signature->data() + 10, parsed.signature.size());
  parsed.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(parsed.globalSignature.data(), global->data(), parsed.globalSignature.size());
  return parsed;
}

Status verifyMinisignFile(const MinisignPublicKey& key, const std::string& path, std::string_view signature) {
  auto parsed = parseMinisignSignature(signature);
  if (!parsed) return parsed.error();
  if (parsed->keyId != key.keyId) {
    return Error{"signature: key id " + minisignKeyIdHex(parsed->keyId) + " is not the release key " +
                 minisignKeyIdHex(key.keyId)};
  }
  auto message = signedMessage(path, parsed->prehashed);
  if (!message) return message.error();
  if (!ed25519Verifies(key.key, parsed->signature.data(), message->data(), message->size())) {
    return Error{"signature does not match the file"};
  }
  std::vector<std::uint8_t> global(parsed->signature.begin(), parsed->signature.end());
  global.insert(global.end(), parsed->trustedComment.begin(), parsed->trustedComment.end());
  if (!ed25519Verifies(key.key, parsed->globalSignature.data(), global.data(), global.size())) {
    return Error{"trusted comment signature does not match"};
  }
  return Status::success();
}

std::string minisignKeyIdHex(const std::array<std::uint8_t, 8>& keyId) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (auto byte = keyId.rbegin(); byte != keyId.rend(); ++byte) {
    hex += kDigits[*byte >> 4];
    hex += kDigits[*byte & 0x0f];
  }
  return hex;
}

}  // namespace kest
