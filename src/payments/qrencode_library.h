// libqrencode, loaded on first use. The executable does not link it: only the top-up draws a
// QR code, and no other command should pay for loading one more shared library.
#pragma once
#include <string>

#include <qrencode.h>

#include "core/result.h"

namespace kest {

// The libqrencode functions the tool uses, resolved with dlsym (core/dynamic_library.h). The
// types come from <qrencode.h>, so a mismatch with the header is a compile error.
struct QrencodeLibrary {
  static constexpr const char* kName = "libqrencode";
  static constexpr const char* kSoname = "libqrencode.so.4";

  decltype(&::QRcode_encodeString) encodeString = nullptr;
  decltype(&::QRcode_encodeData) encodeData = nullptr;
  decltype(&::QRcode_free) free = nullptr;

  template <class Bind>
  bool bindAll(Bind&& bind) {
    return bind("QRcode_encodeString", encodeString) && bind("QRcode_encodeData", encodeData) &&
           bind("QRcode_free", free);
  }
};

// The process-wide library, loaded once (thread-safe) on the first call. An error reads
// "cannot load libqrencode: <reason>" and is the same on every call.
Result<const QrencodeLibrary*> qrencodeLibrary();

// Loads the library from the given soname and resolves every function. qrencodeLibrary()
// uses it with "libqrencode.so.4"; tests use it to see a failure.
Result<QrencodeLibrary> loadQrencodeLibrary(const std::string& soname);

}  // namespace kest
