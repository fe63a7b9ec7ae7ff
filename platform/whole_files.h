// Files as the sagelet command takes them: named in the system's own form,
// told apart by kind, and written at once, whole or in place. The programs'
// file calls, with their ErrorCode, are in platform/files.h.
//
// Every failure here raises std::runtime_error, "PATH: reason" in the
// system's own words; where there is no answer, the value says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The tool holds file names as UTF-8 on every system, as the programs' file
// layer takes them; the standard library's paths hold them in the system's
// own form. Every change between the two goes through this pair: on POSIX
// the bytes pass unchanged, on Windows they become UTF-16 and back (a
// narrow name would go through the ANSI code page). path_of raises
// std::runtime_error "NAME: not UTF-8" where Windows can have no such name.
std::filesystem::path path_of(std::string_view name);
std::string name_of(const std::filesystem::path& path);

// Puts the bytes in place of the file at path as a whole, as files written
// whole are (the guarantees of platform/files.h): a link at path is
// replaced, not followed. A new file gets mode_of's mode and owner when that
// names a file, else 0644. The bytes reach the disk before the rename.
void replace_file(const std::string& path, std::string_view bytes, const std::string& mode_of = "");

// Writes the bytes into an existing file in place (a device, a FIFO), every
// write checked.
void write_in_place(const std::string& path, std::string_view bytes);

enum class FileKind { missing, regular, directory, fifo, device, null_device, socket, other };

struct FileFacts {
  FileKind kind = FileKind::missing;  // missing where the path names nothing
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  bool group_may_write = false;  // a group other than root's
  bool anyone_may_write = false;
};

// Tells what the path names, following links. Windows keeps owners and
// rights in access lists, which this leaves to the system: owner and group
// stay 0 and nobody else is said to write.
FileFacts file_facts(const std::string& path);

}  // namespace platform
