// Makes the test build's minisign key pair in the directory given: kest-test.pub (minisign's
// public key file), kest-test.key (the tests' plain secret key form, mode 0600) and
// trusted_release_key.h (the public key for src/update/release_public_key.cpp). Runs at build
// time, so no secret key is ever committed and every build directory has its own.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "../minisign_signer.h"

namespace {

bool writeFile(const std::string& path, const std::string& content, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  return out && ::chmod(path.c_str(), mode) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  ::mkdir(dir.c_str(), 0755);
  using namespace kest::testing;
  const MinisignSecretKey key = generateMinisignKey();
  // The header last: the build treats it as the mark that all three exist.
  if (!writeFile(dir + "/kest-test.key", minisignSecretKeyText(key), 0600) ||
      !writeFile(dir + "/kest-test.pub", minisignPublicKeyFile(key), 0644) ||
      !writeFile(dir + "/trusted_release_key.h",
                 "#define KEST_TRUSTED_RELEASE_KEY \"" + minisignPublicKeyLine(key) + "\"\n", 0644)) {
    std::fprintf(stderr, "%s: cannot write the key files\n", dir.c_str());
    return 1;
  }
  return 0;
}
