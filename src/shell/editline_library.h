// libedit, loaded only when the shell starts on a terminal: no other command pays for loading it,
// and a machine without it still gets the plain line reader.
#pragma once
#include <string>

#include <histedit.h>

#include "core/result.h"

namespace kest {

// The libedit functions the line editor uses, resolved with dlsym (core/dynamic_library.h); the
// types come from <histedit.h>, so a mismatch with the header is a compile error.
struct EditlineLibrary {
  static constexpr const char* kName = "libedit";
  static constexpr const char* kSoname = "libedit.so.2";

  decltype(&::el_init) init = nullptr;
  decltype(&::el_end) end = nullptr;
  decltype(&::el_set) set = nullptr;
  decltype(&::el_wset) wset = nullptr;
  decltype(&::el_get) get = nullptr;
  decltype(&::el_gets) gets = nullptr;
  decltype(&::el_source) source = nullptr;
  decltype(&::history_init) historyInit = nullptr;
  decltype(&::history_end) historyEnd = nullptr;
  decltype(&::history) history = nullptr;
  decltype(&::el_line) line = nullptr;
  decltype(&::el_insertstr) insertstr = nullptr;

  template <class Bind>
  bool bindAll(Bind&& bind) {
    return bind("el_init", init) && bind("el_end", end) && bind("el_set", set) && bind("el_wset", wset) &&
           bind("el_get", get) && bind("el_gets", gets) && bind("el_source", source) &&
           bind("history_init", historyInit) && bind("history_end", historyEnd) && bind("history", history) &&
           bind("el_line", line) && bind("el_insertstr", insertstr);
  }
};

// The process-wide library, loaded once on the first call. An error reads "cannot load libedit:
// <reason>" and is the same on every call.
Result<const EditlineLibrary*> editlineLibrary();

// Loads the library from the given soname and resolves every function. editlineLibrary() uses
// it with "libedit.so.2"; tests use it to see a failure.
Result<EditlineLibrary> loadEditlineLibrary(const std::string& soname);

}  // namespace kest
