// File services of the operating system, reduced to what the text file layer
// needs. Every call answers with an ErrorCode (none when it went well), so that the layer above never sees errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/error_code.h"

namespace platform {

struct OpenResult {
  int handle = -1;
  ErrorCode error = ErrorCode::none;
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

// Opens a file to be written whole. Where the path names a regular file or
// nothing yet, the bytes go to a new file beside it, which close_file puts
// in the path's place and abandon_file removes, so that a reader sees the
// old file or the new one and never a part. A symbolic link at the path
// stays a link and an old file's modes and owner are kept, as far as
// allowed. A device, a FIFO, a file with other hard links, a file mounted at
// the path, and a file in a directory that takes no new file are emptied and
// written in place. A new
// file gets mode 0666 less the umask. The errors are those of creating or
// emptying the file at the path.
OpenResult open_for_writing(std::string_view path);

// The error open_for_writing would give the path (none when it would open),
// found without creating, emptying or otherwise touching the file.
ErrorCode probe_for_writing(std::string_view path);

// What tells one file from every other on the system, whatever path or link
// names it: the device and the file's number on it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool known = false;  // false when the path names no file
  bool operator==(const FileIdentity&) const = default;
};

// The file the path names, following symbolic links.
FileIdentity identify_file(std::string_view path);

// Whether two paths lead to the same place once every symbolic link along
// them is followed, also where neither names a file yet: how a file that is
// missing is still known by name.
bool same_place(std::string_view first, std::string_view second);

// The program file this process was started from.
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

}  // namespace platform
