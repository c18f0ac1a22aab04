#include "shell/editline_library.h"

#include <dlfcn.h>

#include <mutex>

#include "core/dynamic_library.h"

namespace kest {
namespace {

constexpr const char* kSoname = "libedit.so.2";

Error loadError(const std::string& reason) { return Error{"cannot load libedit: " + reason}; }

}  // namespace

Result<EditlineLibrary> loadEditlineLibrary(const std::string& soname) {
  // The handle is never closed: the library stays for the life of the process.
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return loadError(dlErrorText(soname + ": cannot be opened"));

  EditlineLibrary lib;
  std::string missing;
  bool ok = resolveSymbol(handle, "el_init", lib.init, missing) &&
            resolveSymbol(handle, "el_end", lib.end, missing) &&
            resolveSymbol(handle, "el_set", lib.set, missing) &&
            resolveSymbol(handle, "el_get", lib.get, missing) &&
            resolveSymbol(handle, "el_gets", lib.gets, missing) &&
            resolveSymbol(handle, "el_source", lib.source, missing) &&
            resolveSymbol(handle, "history_init", lib.historyInit, missing) &&
            resolveSymbol(handle, "history_end", lib.historyEnd, missing) &&
            resolveSymbol(handle, "history", lib.history, missing);
  if (!ok) {
    dlclose(handle);
    return loadError(missing);
  }
  return lib;
}

Result<const EditlineLibrary*> editlineLibrary() {
  static std::once_flag once;
  static EditlineLibrary library;
  static Error failure;
  static bool loaded = false;
  std::call_once(once, [] {
    auto lib = loadEditlineLibrary(kSoname);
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
