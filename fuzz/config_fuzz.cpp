// The configuration reader: any bytes as ~/.kest/config.json. Load either fails with an
// "invalid config" message or gives a record that Save's text reads back unchanged.
#include <cstdint>
#include <string>

#include "config/config.h"
#include "core/context.h"
#include "fuzz_check.h"
#include "fuzz_temp_dir.h"

namespace {

// Stands in for the process environment with HOME as the one variable set, so a load depends on
// the fuzzer's bytes and not on the variables of the machine running it.
class HomeOnly : public kest::Environment {
 public:
  explicit HomeOnly(std::string home) : home_(std::move(home)) {}
  std::string get(const std::string& name) const override { return name == "HOME" ? home_ : std::string(); }
  bool isSet(const std::string& name) const override { return name == "HOME"; }
  std::string passwordDatabaseHome() const override { return {}; }

 private:
  std::string home_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so one directory serves every input of the process and is removed at exit; each run
  // replaces the file in it.
  static const FuzzTempDir home("config");
  const HomeOnly env(home.path);
  home.write(".kest/config.json", std::string(reinterpret_cast<const char*>(data), size));

  auto loaded = kest::loadConfig(env);
  if (!loaded) {
    // `rfind(..., 0) == 0` is a prefix test; the size message is matched by its ending instead.
    FUZZ_CHECK(loaded.error().message.rfind("invalid config: ", 0) == 0 ||
               loaded.error().message.ends_with(": file larger than 1 MiB"));
    return 0;
  }
  home.write(".kest/config.json", kest::serializeConfig(*loaded));
  auto again = kest::loadConfig(env);
  // Comes before the field checks, which dereference `again`.
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->apiEndpoint == loaded->apiEndpoint);
  FUZZ_CHECK(again->token == loaded->token);
  FUZZ_CHECK(again->email == loaded->email);
  FUZZ_CHECK(again->outputFormat == loaded->outputFormat);
  return 0;
}
