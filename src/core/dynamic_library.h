// Resolving the functions of a shared library opened with dlopen on first use (libcurl,
// libqrencode, libedit), so that commands that do not need one never load it.
#pragma once
#include <dlfcn.h>

#include <string>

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

}  // namespace kest
