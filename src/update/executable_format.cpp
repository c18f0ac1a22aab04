/*
 * Reads only the ELF header at the start of a file and tests it field by field against the wanted
 * platform, returning the first mismatch as the error.
 */
#include "update/executable_format.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/fd.h"
#include "util/file_io.h"

namespace kest {
namespace {

// The ELF machine of a release platform; 0 for none.
int machineOf(std::string_view arch) {
  if (arch == "amd64") return EM_X86_64;
  if (arch == "arm64") return EM_AARCH64;
  return 0;
}

}  // namespace

Status checkExecutableFormat(const std::string& path, std::string_view arch) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return osError("open", path, errno);
  Elf64_Ehdr header{};
  const std::optional<std::string> head = readDescriptor(fd.get(), sizeof header);
  if (!head || head->size() != sizeof header) return Error{"not an ELF executable"};
  // Copied into a real header because the string's bytes carry no alignment promise for the
  // struct.
  std::memcpy(&header, head->data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return Error{"not an ELF executable"};
  // Comes before the wider fields are read, since their offsets and byte order depend on it.
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return Error{"not a 64-bit little-endian ELF executable"};
  }
  // Position-independent executables are marked ET_DYN, so ET_EXEC alone would turn them away.
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN)
    return Error{"an ELF file that is not an executable"};
  if (header.e_machine != machineOf(arch)) {
    return Error{"an executable for another processor (ELF machine " + std::to_string(header.e_machine) +
                 "), not " + std::string(arch)};
  }
  return {};
}

}  // namespace kest
