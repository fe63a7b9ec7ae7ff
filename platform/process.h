// The process: its directory, its arguments and handing it to another
// program file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/error_code.h"

namespace platform {

// The current directory, or false when it cannot be read.
bool current_directory(std::string& directory);

// True when we may run the file as a program.
bool may_execute(const std::string& path);

// Keeps the arguments the process was started with, for replace_process.
void keep_arguments(int argc, char** argv);

enum class ReplaceFailure { out_of_memory, memory_damaged, bad_format, bad_environment, other };

// Runs the program file in place of this one, with the kept arguments after
// its own name and the same environment. Returns only when that failed.
// Windows has no such call: there the program runs as a child that cannot
// outlive us, and we end with its exit status.
ReplaceFailure replace_process(const std::string& path);

[[noreturn]] void exit_process(int status);

}  // namespace platform

namespace platform {

// The hand-off reads this much of a program file before it starts it.
inline constexpr std::size_t program_header_size = 28;

// Opens a program file, reads its first size bytes and closes it again:
// none, or path_file_access_error when access is refused, too_many_files
// when no file handle is left, bad_file_name for a path too long to open,
// and file_not_found for every other failure, a shorter file included.
ErrorCode read_program_header(const std::string& path, char* header, std::size_t size);

}  // namespace platform
