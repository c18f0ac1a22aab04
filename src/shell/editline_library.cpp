#include "shell/editline_library.h"

#include <dlfcn.h>

#include <mutex>

namespace kest {
namespace {

constexpr const char* kSoname = "libedit.so.2";

Error loadError(const std::string& reason) { return Error{"cannot load libedit: " + reason}; }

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

Result<EditlineLibrary> loadEditlineLibrary(const std::string& soname) {
  // The handle is never closed: the library stays for the life of the process.
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return loadError(dlError(soname + ": cannot be opened"));

  EditlineLibrary lib;
  std::string missing;
  bool ok = resolve(handle, "el_init", lib.init, missing) && resolve(handle, "el_end", lib.end, missing) &&
            resolve(handle, "el_set", lib.set, missing) && resolve(handle, "el_get", lib.get, missing) &&
            resolve(handle, "el_gets", lib.gets, missing) &&
            resolve(handle, "el_source", lib.source, missing) &&
            resolve(handle, "history_init", lib.historyInit, missing) &&
            resolve(handle, "history_end", lib.historyEnd, missing) &&
            resolve(handle, "history", lib.history, missing);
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
