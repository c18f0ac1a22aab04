/*
 * Fills the system's 64-bit ELF header structure and copies its raw bytes in front of the body,
 * with the fields it does not set left zero.
 */
#include "test_elf.h"

#include <elf.h>

#include <cstring>

namespace kest::testing {

std::string elfProgram(const ElfShape& shape, std::string_view body) {
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  // Only this byte follows elfClass; the layout stays 64-bit.
  header.e_ident[EI_CLASS] = shape.elfClass;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = shape.type;
  header.e_machine = shape.machine;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof header;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes += body;
  return bytes;
}

// Every name but "arm64" gives the x86-64 number.
std::uint16_t elfMachineOf(std::string_view arch) { return arch == "arm64" ? EM_AARCH64 : EM_X86_64; }

}  // namespace kest::testing
