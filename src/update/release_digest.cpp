/*
 * Derives a digest file's address from its release's and reduces that file's text to bare
 * lower-case hex, the form sha256FileHex gives, so the two can be compared as strings.
 */
#include "update/release_digest.h"

#include "console/text.h"

namespace kest {

std::string digestURL(std::string_view releaseURL) { return std::string(releaseURL) + ".sha256"; }

Result<std::string> parseReleaseDigest(std::string_view text) {
  auto words = splitFields(text);
  if (words.empty()) return Error{"empty digest file"};
  std::string digest = words.front();
  if (digest.size() != 64) return Error{"not a SHA-256 digest"};
  for (char& c : digest) {
    // Lowered before the check, so "AB" passes as "ab".
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hex) return Error{"not a SHA-256 digest"};
  }
  return digest;
}

}  // namespace kest
