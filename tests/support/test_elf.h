// Stand-ins for downloaded programs: the bytes of an ELF header, enough for the format check of
// `update` (the fake process runner answers for the program itself).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kest::testing {

struct ElfShape {
  std::uint16_t machine = 62;  // EM_X86_64
  std::uint16_t type = 3;      // ET_DYN: a position-independent executable
  std::uint8_t elfClass = 2;   // ELFCLASS64
};

// A 64-byte little-endian ELF header of that shape followed by `body`.
std::string elfProgram(const ElfShape& shape, std::string_view body = {});

// The ELF machine number of a release platform ("amd64" → 62, "arm64" → 183).
std::uint16_t elfMachineOf(std::string_view arch);

}  // namespace kest::testing
