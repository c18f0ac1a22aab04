// Shared libraries opened with dlopen on first use (libcurl, libqrencode, libedit), so that
// commands that do not need one never load it.
//
// A library is described by a struct of function pointers that names itself and its symbols:
//
//   struct QrencodeLibrary {
//     static constexpr const char* kName = "libqrencode";       // for "cannot load libqrencode: …"
//     static constexpr const char* kSoname = "libqrencode.so.4";
//     decltype(&::QRcode_free) free = nullptr;
//     template <class Bind> bool bindAll(Bind&& bind) { return bind("QRcode_free", free); }
//     // Optional: Status initialise() const;   run once after the first successful load
//   };
//
//   Result<const QrencodeLibrary*> lib = processLibrary<QrencodeLibrary>();
//
// One binding mode for all of them: RTLD_LAZY | RTLD_LOCAL, with every function the tool calls
// resolved by dlsym when the library is opened. RTLD_LOCAL keeps the library's symbols out of
// the global namespace. RTLD_LAZY because binding every function of a library's dependencies
// up front (RTLD_NOW) costs time for functions the tool never calls: for libcurl and its 30-odd
// dependencies about a sixth of the load, 2.6 million instructions per process. The eager
// dlsym of our own symbols keeps what RTLD_NOW would give us: a library without one of them
// is refused at open with one clear error, never a crash at the first call.
#pragma once
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "core/result.h"

namespace kest {

// dlerror()'s text, or `fallback` when it has none.
inline std::string dlErrorText(const std::string& fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : fallback;
}

// Points `slot` at the function `name` of the library; on failure leaves the reason in
// `missing` and returns false.
template <class Fn>
bool resolveSymbol(void* handle, const char* name, Fn& slot, std::string& missing) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    missing = dlErrorText(std::string("missing symbol ") + name);
    return false;
  }
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

// "cannot load <library>: <reason>", the one error text of every loaded library.
template <class Functions>
Error libraryLoadError(const std::string& reason) {
  return Error{std::string("cannot load ") + Functions::kName + ": " + reason};
}

// Opens `soname` and resolves every function of `Functions`, without initialisation. The
// handle is never closed once the load succeeded: the library stays for the life of the process.
template <class Functions>
Result<Functions> openLibrary(const std::string& soname) {
  void* handle = dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return libraryLoadError<Functions>(dlErrorText(soname + ": cannot be opened"));
  Functions functions;
  std::string missing;
  const bool ok = functions.bindAll(
      [&](const char* name, auto& slot) { return resolveSymbol(handle, name, slot, missing); });
  if (!ok) {
    dlclose(handle);
    return libraryLoadError<Functions>(missing);
  }
  return functions;
}

// The process-wide copy of a library: opened from Functions::kSoname and initialised (when
// Functions has initialise()) once, thread-safe, on the first call. A failure is remembered and
// returned, the same, on every call.
template <class Functions>
Result<const Functions*> processLibrary() {
  static std::once_flag once;
  static Functions library;
  static Error failure;
  static bool loaded = false;
  std::call_once(once, [] {
    auto opened = openLibrary<Functions>(Functions::kSoname);
    if (!opened) {
      failure = opened.error();
      return;
    }
    if constexpr (requires(const Functions& f) { f.initialise(); }) {
      if (Status ready = opened->initialise(); !ready) {
        failure = libraryLoadError<Functions>(ready.error().message);
        return;
      }
    }
    library = *opened;
    loaded = true;
  });
  if (!loaded) return failure;
  return &library;
}

}  // namespace kest
