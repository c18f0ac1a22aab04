// The test build's key pair (made by keygen/make_minisign_key.cpp at build time).
#include <cstdio>
#include <cstdlib>

#include "minisign_signer.h"
#include "test_files.h"

namespace kest::testing {

MinisignSecretKey minisignTestKey() {
  auto key = parseMinisignSecretKeyText(readFile(KEST_TEST_SECRET_KEY));
  if (!key) {
    std::fprintf(stderr, "the test build's secret key %s is missing or unreadable\n", KEST_TEST_SECRET_KEY);
    std::abort();
  }
  return *key;
}

}  // namespace kest::testing
