// The process: its directory, its arguments and handing it to another
// program file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/error_code.h"
#include "platform/files.h"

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
// file, when given, learns which file was read, from the same handle.
ErrorCode read_program_header(const std::string& path, char* header, std::size_t size, FileIdentity* file = nullptr);

}  // namespace platform

namespace platform {

// The directory this program was started from, or "" when unknown.
std::string own_directory();

// A name that opens this program's own file, to read its header; on Linux
// readable even when the file has since been replaced or removed.
std::string own_program();

// The first program file of that name in a directory of PATH, or "".
std::string found_on_path(const std::string& name);

// Starts a program and waits for it, with our standard error (not the
// hand-off: this process goes on). Its exit status, or -1 when it could not
// be started or did not exit. output, when given, receives its standard
// output.
int run_and_wait(const std::vector<std::string>& words, std::string* output = nullptr);

// A user or a group of the system, as sagelet looks them up.
struct Account {
  std::string name;
  std::uint32_t id = 0;
  std::uint32_t group = 0;  // a user's primary group
};

#ifndef _WIN32
// Runs work in a child process with the rights of user and group alone,
// which are all the pair's service has (PrivateUsers= maps no supplementary
// group). The bytes work returns come back. Raises std::runtime_error when
// the child could not take those rights or work raised (with its reason).
std::string as_user(const Account& user, const Account& group, const std::function<std::string()>& work);

// Makes the directory (its parent must be there) and gives it to user and
// group, mode 0755, through its own descriptor: a name swapped in meanwhile
// is not followed. Root's. Raises std::runtime_error "PATH: reason".
void make_directory_for(const std::string& path, const Account& user, const Account& group);
#endif

}  // namespace platform
