#include "payments/qrencode_library.h"

#include <dlfcn.h>

#include <mutex>

namespace kest {
namespace {

constexpr const char* kSoname = "libqrencode.so.4";

Error loadError(const std::string& reason) { return Error{"cannot load libqrencode: " + reason}; }

std::string dlError(const std::string& fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : fallback;
}

template <class Fn>
bool resolve(void* handle, const char* name, Fn& slot, std::string& missing) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    missing = dlError(std::string("missing symbol ") + name);
    return false;
  }
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

Result<QrencodeLibrary> loadQrencodeLibrary(const std::string& soname) {
  // The handle is never closed: the library stays for the life of the process.
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return loadError(dlError(soname + ": cannot be opened"));

  QrencodeLibrary lib;
  std::string missing;
  bool ok = resolve(handle, "QRcode_encodeString", lib.encodeString, missing) &&
            resolve(handle, "QRcode_encodeData", lib.encodeData, missing) &&
            resolve(handle, "QRcode_free", lib.free, missing);
  if (!ok) {
    dlclose(handle);
    return loadError(missing);
  }
  return lib;
}

Result<const QrencodeLibrary*> qrencodeLibrary() {
  static std::once_flag once;
  static QrencodeLibrary library;
  static Error failure;
  static bool loaded = false;
  std::call_once(once, [] {
    auto lib = loadQrencodeLibrary(kSoname);
    if (!lib) {
      failure = lib.error();
      return;
    }
    library = *lib;
    loaded = true;
  });
  if (!loaded) return failure;
  return &library;
}

}  // namespace kest
