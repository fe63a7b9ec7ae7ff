// What a program file is built for, read from its header, so that check can
// tell a program this system runs from one it would refuse to start.
#pragma once

#include <cstdint>
#include <string>

enum class ProgramKind { none, script, elf, pe };

struct ProgramFormat {
  ProgramKind kind = ProgramKind::none;
  // ELF: class, byte order and machine; PE: machine. Equal for two files
  // built for the same system.
  std::uint32_t machine = 0;
  bool operator==(const ProgramFormat&) const = default;
};

// The format of the file at path (a UTF-8 name). An ELF that is no
// executable or shared object, a PE that is a DLL or no executable image,
// and anything unreadable are none.
ProgramFormat program_format(const std::string& path);
