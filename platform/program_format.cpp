#include "platform/program_format.h"

#include <string>

#include "platform/files.h"

namespace platform {
namespace {

// Where the fields stand: the ELF identification and header, the MS-DOS
// stub's pointer to the PE header, and the PE file header after it.
constexpr std::size_t elf_class_at = 4, elf_data_at = 5, elf_type_at = 16, elf_machine_at = 18;
constexpr std::uint16_t elf_executable = 2, elf_shared_object = 3;
constexpr std::size_t pe_pointer_at = 0x3C, pe_machine_at = 4, pe_characteristics_at = 22;
constexpr std::uint16_t pe_executable_image = 0x0002, pe_dll = 0x2000;
// A PE header farther in than this is no program's a linker made.
constexpr std::uint32_t farthest_pe_header = 64 * 1024;

std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

std::uint16_t in_byte_order(const std::string& bytes, std::size_t at, bool big_endian) {
  auto first = static_cast<unsigned char>(bytes[at]), second = static_cast<unsigned char>(bytes[at + 1]);
  return static_cast<std::uint16_t>(big_endian ? first << 8 | second : second << 8 | first);
}

// Reads on from what bytes holds until it holds size bytes or the file ends.
void read_up_to(int handle, std::string& bytes, std::size_t size) {
  char block[4096];
  while (bytes.size() < size) {
    std::size_t wanted = size - bytes.size() < sizeof block ? size - bytes.size() : sizeof block;
    BlockResult read = read_block(handle, block, wanted);
    if (read.error != ErrorCode::none || read.count == 0) return;
    bytes.append(block, read.count);
  }
}

ProgramFormat format_of(int handle) {
  std::string head;
  read_up_to(handle, head, pe_pointer_at + 4);
  if (head.starts_with("#!")) return {ProgramKind::script, 0};
  if (head.size() >= elf_machine_at + 2 && head.starts_with("\x7f"
                                                            "ELF")) {
    bool big_endian = head[elf_data_at] == 2;
    std::uint16_t type = in_byte_order(head, elf_type_at, big_endian);
    if (type != elf_executable && type != elf_shared_object) return {};
    std::uint32_t machine = static_cast<unsigned char>(head[elf_class_at]) << 24 |
                            static_cast<unsigned char>(head[elf_data_at]) << 16 |
                            in_byte_order(head, elf_machine_at, big_endian);
    return {ProgramKind::elf, machine};
  }
  if (head.size() == pe_pointer_at + 4 && head.starts_with("MZ")) {
    std::uint32_t pe_at = little_endian(head, pe_pointer_at, 4);
    if (pe_at > farthest_pe_header) return {};
    read_up_to(handle, head, pe_at + pe_characteristics_at + 2);
    if (head.size() < pe_at + pe_characteristics_at + 2) return {};
    std::string pe = head.substr(pe_at);
    if (!pe.starts_with(std::string_view("PE\0\0", 4))) return {};
    std::uint32_t characteristics = little_endian(pe, pe_characteristics_at, 2);
    if (!(characteristics & pe_executable_image) || (characteristics & pe_dll)) return {};
    return {ProgramKind::pe, little_endian(pe, pe_machine_at, 2)};
  }
  return {};
}

}  // namespace

ProgramFormat program_format(std::string_view path) {
  OpenResult opened = open_for_reading(path);
  if (opened.error != ErrorCode::none) return {};
  ProgramFormat format = format_of(opened.handle);
  close_file(opened.handle);
  return format;
}

}  // namespace platform
