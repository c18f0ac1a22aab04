/*
 * Ties EditlineLibrary to the shared loaders: openLibrary for a given soname, processLibrary for
 * the process-wide instance.
 */
#include "shell/editline_library.h"

#include "core/dynamic_library.h"

namespace kest {

Result<EditlineLibrary> loadEditlineLibrary(const std::string& soname) {
  return openLibrary<EditlineLibrary>(soname);
}

Result<const EditlineLibrary*> editlineLibrary() { return processLibrary<EditlineLibrary>(); }

}  // namespace kest
