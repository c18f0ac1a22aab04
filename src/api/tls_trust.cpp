/*
 * Picks certificate locations from the environment, with a system directory as fallback when stat
 * finds it.
 */
#include "api/tls_trust.h"

#include <sys/stat.h>

namespace kest {
namespace {

constexpr const char* kSystemCertDir = "/etc/ssl/certs";

bool isDirectory(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TrustLocations trustLocations(const EnvLookup& env) {
  TrustLocations where{env("SSL_CERT_FILE"), env("SSL_CERT_DIR")};
  // A set SSL_CERT_FILE does not stop this fallback, so both can be filled.
  if (where.directory.empty() && isDirectory(kSystemCertDir)) where.directory = kSystemCertDir;
  return where;
}

}  // namespace kest
