// What the programs ask of their own process: its directory and file, its
// arguments, and handing it over to another program file. Failures that
// matter to a run are ErrorCode values; "no answer" is an empty optional.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/error_code.h"
#include "platform/files.h"

namespace platform {

// Returns the current directory, or none when it cannot be read.
std::optional<std::string> current_directory();

// Returns whether we may run the file as a program.
bool may_execute(const std::string& path);

// Keeps the arguments the process was started with, for replace_process.
void keep_arguments(int argc, char** argv);

enum class ReplaceFailure { out_of_memory, memory_damaged, bad_format, bad_environment, other };

// Runs the program file in place of this one, with the kept arguments after
// its own name and the same environment. Returns only when that failed, with
// how. Windows has no such call: there the program runs as a child that
// cannot outlive us, and we end with its exit status.
ReplaceFailure replace_process(const std::string& path);

// Ends the process with status, running no exit handlers of the C++ runtime.
[[noreturn]] void exit_process(int status);

// The hand-off reads this much of a program file before it starts it.
inline constexpr std::size_t program_header_size = 28;

// Opens a program file, reads its first size bytes and closes it again.
// Returns none, or path_file_access_error when access is refused,
// too_many_files when no file handle is left, bad_file_name for a path too
// long to open, and file_not_found for every other failure, a shorter file
// included. file, when given, learns which file was read, from the same
// handle.
ErrorCode read_program_header(const std::string& path, char* header, std::size_t size, FileIdentity* file = nullptr);

// Returns the directory this program was started from, or none when unknown.
std::optional<std::string> own_directory();

// Returns a name that opens this program's own file, to read its header (on
// Linux readable even when the file has since been replaced or removed), or
// none when unknown.
std::optional<std::string> own_program();

}  // namespace platform
