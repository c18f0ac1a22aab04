#include "payments/qrencode_library.h"

#include <dlfcn.h>

#include <mutex>

#include "core/dynamic_library.h"

namespace kest {
namespace {

constexpr const char* kSoname = "libqrencode.so.4";

Error loadError(const std::string& reason) { return Error{"cannot load libqrencode: " + reason}; }

}  // namespace

Result<QrencodeLibrary> loadQrencodeLibrary(const std::string& soname) {
  // The handle is never closed: the library stays for the life of the process.
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return loadError(dlErrorText(soname + ": cannot be opened"));

  QrencodeLibrary lib;
  std::string missing;
  bool ok = resolveSymbol(handle, "QRcode_encodeString", lib.encodeString, missing) &&
            resolveSymbol(handle, "QRcode_encodeData", lib.encodeData, missing) &&
            resolveSymbol(handle, "QRcode_free", lib.free, missing);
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
