// File services of the operating system, for the programs and sagelet alike.
//
// What this layer keeps, and every other part of the system relies on:
// - A file written whole (a screen, a file sagelet replaces) MUST be found
//   whole or not at all: it is written beside its path and renamed over it
//   only once complete. An unfinished one MUST NOT outlive the run that
//   wrote it: on Linux it has no name until it is complete, where the file
//   system allows; elsewhere a signal removes it, and a later run clears
//   what a killed one left.
// - An input or a program file MUST NOT be written over, by any spelling or
//   link (textio's kept_from_output refuses such a path before it is opened):
//   neither this program's own file nor any other program, wherever the
//   pair was started from, which open_for_writing tells by its header.
// - A symbolic link at the path MUST stay a link: the file it leads to is
//   written. A file with other hard links, a file mounted at the path and
//   one in a directory that takes no new file are written in place, and
//   still whole or not at all: their new bytes are gathered until close,
//   then put in once the room for them is made sure of (reserved, or the
//   part past the old end written first), so that a failure, a break or a
//   signal leaves every byte of the old file; only a reader at that very
//   moment may see part of each. A device and a FIFO are written in place
//   as the bytes come.
// Elsewhere these are referred to as "the guarantees of platform/files.h".
//
// These are the programs' calls: they answer with an ErrorCode (none when it
// went well), so that the layers above never see errno. The sagelet
// command's own, which raise, are in platform/whole_files.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error_code.h"

namespace platform {

// What tells one file from every other on the system, whatever path or link
// names it: the device and the file's number on it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool known = false;  // false when the path names no file
  bool operator==(const FileIdentity&) const = default;
};

struct OpenResult {
  OpenResult(int opened = -1, ErrorCode failure = ErrorCode::none, FileIdentity file = {})
      : handle(opened), error(failure), identity(file) {}
  int handle;
  ErrorCode error;
  FileIdentity identity;  // the file opened, for open_for_reading
};

struct BlockResult {
  std::size_t count = 0;  // bytes moved, also when error is set
  ErrorCode error = ErrorCode::none;
};

// none when the path may be opened at all, else bad_file_name_or_number
// (empty) or bad_file_name (a name the
// file system cannot hold, or a wildcard or control byte in it).
ErrorCode check_path(std::string_view path);

// Opens an existing file for reading; never creates one.
OpenResult open_for_reading(std::string_view path);

// Asked before open_for_writing opens anything: whether the path, which
// names the file target (unknown where it names none yet), must not be
// written.
using Refusal = bool (*)(std::string_view path, FileIdentity target);

// Opens a file to be written whole, as the top of this file says; refused
// with path_file_access_error before anything is opened where refused says
// so, and where the path leads to this program's own file. close_file puts
// the new file in the path's place and abandon_file removes it. An old
// file's modes and owner are kept, as far as allowed; a file in a directory
// that takes no new file is emptied and written in place too. A new file
// gets mode 0666 less the umask. The errors are those of creating or
// emptying the file at the path.
OpenResult open_for_writing(std::string_view path, Refusal refused = nullptr);

// The error open_for_writing would give the path (none when it would open),
// found without creating, emptying or otherwise touching the file.
ErrorCode probe_for_writing(std::string_view path);

// The file the path names, following symbolic links.
FileIdentity identify_file(std::string_view path);

// Whether the file the path names is a program: on Linux an executable file
// that its header tells as an ELF program or shared object, a PE image or a
// script ("#!"); on Windows an ELF or PE image. No screen is ever one.
bool is_program_file(std::string_view path);

// Whether two paths lead to the same place once every symbolic link along
// them is followed, also where neither names a file yet: how a file that is
// missing is still known by name.
bool same_place(std::string_view first, std::string_view second);

// The program file this process was started from (asked once).
FileIdentity identify_running_program();

// Reads up to size bytes; a count of 0 with no error is the end of the file.
BlockResult read_block(int handle, char* buffer, std::size_t size);

// Writes all size bytes or reports why not; count tells how many were stored.
BlockResult write_block(int handle, const char* buffer, std::size_t size);

// Closes the handle; a file written whole takes its path's place now, or
// is copied into the file there where that one is mounted at the path.
ErrorCode close_file(int handle);

// Closes the handle after a failure or a break: a file written whole is
// removed, and whatever stood at its path stays as it was.
void abandon_file(int handle);

// Removes every file still being written whole; for a signal handler, so
// async-signal-safe.
void remove_unfinished_files();

// For the tests: false makes every new file have its name from the start,
// as on a file system that takes no unnamed file.
void use_unnamed_files(bool use);

// How many symbolic links a path may pass through before it is taken for a
// loop, as Linux counts them (ELOOP).
inline constexpr int max_link_hops = 40;

// Reads the handle to its end; what was read before a failure is kept.
std::string read_to_end(int handle);

}  // namespace platform
