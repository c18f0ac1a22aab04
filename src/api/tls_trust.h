// Where certificates are verified against: one choice for every TLS connection the tool makes
// (the HTTP transport and the terminal's WebSocket), so a user's SSL_CERT_FILE or SSL_CERT_DIR
// means the same everywhere.
#pragma once
#include <string>

#include "api/proxy_environment.h"

namespace kest {

struct TrustLocations {
  std::string file;       // a CA bundle; empty: none
  std::string directory;  // a hashed certificate directory; empty: none
};

// SSL_CERT_FILE and SSL_CERT_DIR as given; without SSL_CERT_DIR the system's hashed directory
// (/etc/ssl/certs, cheaper to search than parsing the whole bundle) when it exists.
TrustLocations trustLocations(const EnvLookup& env);

}  // namespace kest
