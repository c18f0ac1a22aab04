// libcurl, loaded on first use. The executable does not link libcurl: loading it and its
// dependencies costs start-up time that commands without a network call should not pay.
// Only the transport (api/curl_transport.h) calls it.
#pragma once
#include <string>

#include <curl/curl.h>

#include "core/result.h"

namespace kest {

// The libcurl functions the tool uses, resolved with dlsym (core/dynamic_library.h). The types
// come from <curl/curl.h>, so a mismatch with the header is a compile error.
struct CurlLibrary {
  static constexpr const char* kName = "libcurl";
  static constexpr const char* kSoname = "libcurl.so.4";

  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_version_info) version_info = nullptr;
  decltype(&::curl_easy_send) easy_send = nullptr;
  decltype(&::curl_easy_recv) easy_recv = nullptr;

  template <class Bind>
  bool bindAll(Bind&& bind) {
    return bind("curl_global_init", global_init) && bind("curl_easy_init", easy_init) &&
           bind("curl_easy_cleanup", easy_cleanup) && bind("curl_easy_reset", easy_reset) &&
           bind("curl_easy_setopt", easy_setopt) && bind("curl_easy_perform", easy_perform) &&
           bind("curl_easy_getinfo", easy_getinfo) && bind("curl_easy_strerror", easy_strerror) &&
           bind("curl_slist_append", slist_append) && bind("curl_slist_free_all", slist_free_all) &&
           bind("curl_version_info", version_info) && bind("curl_easy_send", easy_send) &&
           bind("curl_easy_recv", easy_recv);
  }
  // libcurl's global initialisation, once per process after the load.
  Status initialise() const;
};

// The process-wide library: loaded and globally initialised once (thread-safe), on the
// first call. An error reads "cannot load libcurl: <reason>" and is the same on every call.
Result<const CurlLibrary*> curlLibrary();

// Loads the library from the given soname and resolves every function, without global
// initialisation. curlLibrary() uses it with "libcurl.so.4"; tests use it to see a failure.
Result<CurlLibrary> loadCurlLibrary(const std::string& soname);

}  // namespace kest
