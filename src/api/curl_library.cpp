/*
 * Loads libcurl through the shared library templates and reports a failed global initialisation as
 * an Error.
 */
#include "api/curl_library.h"

#include "core/dynamic_library.h"

namespace kest {

// Needs the function pointers bound first, easy_strerror included.
Status CurlLibrary::initialise() const {
  CURLcode code = global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return Error{std::string("curl_global_init failed: ") + easy_strerror(code)};
  return Status::success();
}

Result<CurlLibrary> loadCurlLibrary(const std::string& soname) { return openLibrary<CurlLibrary>(soname); }

Result<const CurlLibrary*> curlLibrary() { return processLibrary<CurlLibrary>(); }

}  // namespace kest
