// The .minisig and public key readers: any bytes as a downloaded signature file or as a key.
// What a signature file gives back is what its lines said, and nothing is read past 64 KiB.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto signature = kest::parseMinisignSignature(text);
  if (signature) {
    FUZZ_CHECK(size <= 64 * 1024);
    FUZZ_CHECK(signature->trustedComment.find('\n') == std::string::npos);
    FUZZ_CHECK(text.find("\ntrusted comment: " + signature->trustedComment) != std::string_view::npos);
  }
  auto key = kest::parseMinisignPublicKey(text);
  if (key) FUZZ_CHECK(kest::minisignKeyIdHex(key->keyId).size() == 16);
  return 0;
}
