/*
 * Ties the QR function table to the generic loader, by given soname or as the process-wide
 * instance.
 */
#include "payments/qrencode_library.h"

#include "core/dynamic_library.h"

namespace kest {

Result<QrencodeLibrary> loadQrencodeLibrary(const std::string& soname) {
  return openLibrary<QrencodeLibrary>(soname);
}

Result<const QrencodeLibrary*> qrencodeLibrary() { return processLibrary<QrencodeLibrary>(); }

}  // namespace kest
