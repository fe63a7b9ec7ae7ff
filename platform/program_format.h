// What a program file is built for, read from its header: so that check can
// tell a program this system runs from one it would refuse to start, and no
// screen is ever written over a program.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

enum class ProgramKind { none, script, elf, pe };

struct ProgramFormat {
  ProgramKind kind = ProgramKind::none;
  // ELF: class, byte order and machine; PE: machine. Equal for two files
  // built for the same system.
  std::uint32_t machine = 0;
  bool operator==(const ProgramFormat&) const = default;
};

// The format of the file at path (UTF-8 on Windows), which must be no FIFO:
// it is read. An ELF that is no executable or shared object, a PE that is a
// DLL or no executable image, and anything unreadable are none.
ProgramFormat program_format(std::string_view path);

}  // namespace platform
