#include "api/curl_library.h"

#include <dlfcn.h>

#include <mutex>

#include "core/dynamic_library.h"

namespace kest {
namespace {

constexpr const char* kSoname = "libcurl.so.4";

Error loadError(const std::string& reason) { return Error{"cannot load libcurl: " + reason}; }

}  // namespace

Result<CurlLibrary> loadCurlLibrary(const std::string& soname) {
  // RTLD_LOCAL keeps libcurl's symbols out of the global namespace; the handle is never
  // closed, the library stays for the life of the process. RTLD_LAZY: binding every function
  // of libcurl's 30-odd dependencies up front (RTLD_NOW) cost a sixth of the load, about
  // 2.6 million instructions per process, for functions a request never calls.
  void* handle = dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return loadError(dlErrorText(soname + ": cannot be opened"));

  CurlLibrary lib;
  std::string missing;
  bool ok = resolveSymbol(handle, "curl_global_init", lib.global_init, missing) &&
            resolveSymbol(handle, "curl_easy_init", lib.easy_init, missing) &&
            resolveSymbol(handle, "curl_easy_cleanup", lib.easy_cleanup, missing) &&
            resolveSymbol(handle, "curl_easy_reset", lib.easy_reset, missing) &&
            resolveSymbol(handle, "curl_easy_setopt", lib.easy_setopt, missing) &&
            resolveSymbol(handle, "curl_easy_perform", lib.easy_perform, missing) &&
            resolveSymbol(handle, "curl_easy_getinfo", lib.easy_getinfo, missing) &&
            resolveSymbol(handle, "curl_easy_strerror", lib.easy_strerror, missing) &&
            resolveSymbol(handle, "curl_slist_append", lib.slist_append, missing) &&
            resolveSymbol(handle, "curl_slist_free_all", lib.slist_free_all, missing) &&
            resolveSymbol(handle, "curl_version_info", lib.version_info, missing);
  if (!ok) {
    dlclose(handle);
    return loadError(missing);
  }
  return lib;
}

Result<const CurlLibrary*> curlLibrary() {
  static std::once_flag once;
  static CurlLibrary library;
  static Error failure;
  static bool loaded = false;
  std::call_once(once, [] {
    auto lib = loadCurlLibrary(kSoname);
    if (!lib) {
      failure = lib.error();
      return;
    }
    CURLcode code = lib->global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
      failure = loadError(std::string("curl_global_init failed: ") + lib->easy_strerror(code));
      return;
    }
    library = *lib;
    loaded = true;
  });
  if (!loaded) return failure;
  return &library;
}

}  // namespace kest
