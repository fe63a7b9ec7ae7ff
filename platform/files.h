// File services of the operating system, reduced to what the text file layer
// needs. Every call answers with an error number of the layer's table (0 when
// it went well), so that the layer above never sees errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

using ErrorNumber = std::uint16_t;

struct OpenResult {
  int handle = -1;
  ErrorNumber error = 0;
};

struct BlockResult {
  std::size_t count = 0;  // bytes moved, also when error is set
  ErrorNumber error = 0;
};

// 0 when the path may be opened at all, else 52 (empty) or 64 (a name the
// file system cannot hold, or a wildcard or control byte in it).
ErrorNumber check_path(std::string_view path);

// Opens an existing file for reading; never creates one.
OpenResult open_for_reading(std::string_view path);

// Creates the file, or empties it when it exists (mode 0666 less the umask).
OpenResult open_for_writing(std::string_view path);

// The error open_for_writing would give the path (0 when it would open),
// found without creating, emptying or otherwise touching the file.
ErrorNumber probe_for_writing(std::string_view path);

// Reads up to size bytes; a count of 0 with no error is the end of the file.
BlockResult read_block(int handle, char* buffer, std::size_t size);

// Writes all size bytes or reports why not; count tells how many were stored.
BlockResult write_block(int handle, const char* buffer, std::size_t size);

ErrorNumber close_file(int handle);

}  // namespace platform
