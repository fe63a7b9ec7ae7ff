// The process: its directory, its arguments and handing it to another
// program file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/accounts.h"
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

#ifdef _WIN32
// Whether this process has an administrator's rights (an elevated prompt).
bool running_elevated();

// The path of one of Windows' own programs in its system folder, as
// "C:\Windows\System32\schtasks.exe".
std::string system_program(const std::string& name);
#endif

// The first program file of that name in a directory of PATH, or "".
// An empty entry is the current directory, as the shell takes it; with
// absolute_only, empty and relative entries are passed over, as root
// searches (a directory another user may write could stand there).
std::string found_on_path(const std::string& name, bool absolute_only = false);

// Starts a program and waits for it, with our standard error (not the
// hand-off: this process goes on). Its exit status, or -1 when it could not
// be started or did not exit. output, when given, receives its standard
// output; directory, when not "", is the one it starts in.
int run_and_wait(const std::vector<std::string>& words, std::string* output = nullptr,
                 const std::string& directory = "");

#ifndef _WIN32
// How long work as another user may take before it is ended: far more than
// a board's work needs.
inline constexpr int longest_work_seconds = 60;

// Runs work in a child process with the rights of user and group alone,
// which are all the pair's service has (PrivateUsers= maps no supplementary
// group), and returns the bytes work returns. The child keeps no descriptor
// of ours but its answer's (and standard input, output and error), has an
// environment of its own (the user's HOME, USER and LOGNAME, a fixed PATH;
// LANG, LC_*, TZ, TERM, NO_COLOR and FAKETIME* kept), may not be traced or
// dumped, and starts in directory (an open descriptor); with a path, once
// it has reached path with those rights and found it the same directory. A child that stops, takes longer than
// longest_work_seconds or answers more than most_answer bytes is ended. Raises std::runtime_error with the reason (the
// child's own when it gave one).
std::string as_user(const Account& user, const Account& group, int directory, const std::string& path,
                    const std::function<std::string()>& work);

// The most an answer of as_user may hold.
inline constexpr std::size_t most_answer = 64 * 1024 * 1024;
#endif

}  // namespace platform
