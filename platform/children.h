// What only sagelet asks of the system's processes: programs found on PATH,
// started and waited for, and work done in a child with another user's
// rights. A failure to do the work is raised as std::runtime_error; "no
// answer" is an empty optional.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/accounts.h"

namespace platform {

// Returns the first program file of that name in a directory of PATH, or
// none. An empty entry is the current directory, as the shell takes it; with
// absolute_only, empty and relative entries are passed over, as root
// searches (a directory another user may write could stand there).
std::optional<std::string> found_on_path(const std::string& name, bool absolute_only = false);

// Starts a program and waits for it, with our standard error (not the
// hand-off: this process goes on). Returns its exit status, or none when it
// could not be started or did not exit. output, when given, receives its
// standard output; directory, when not "", is the one it starts in.
std::optional<int> run_and_wait(const std::vector<std::string>& words, std::string* output = nullptr,
                                const std::string& directory = "");

#ifdef _WIN32
// Returns whether this process has an administrator's rights (an elevated
// prompt).
bool running_elevated();

// Returns the path of one of Windows' own programs in its system folder, as
// "C:\Windows\System32\schtasks.exe".
std::string system_program(const std::string& name);
#endif

#ifndef _WIN32
// How long work as another user may take before it is ended: far more than
// a board's work needs.
inline constexpr int longest_work_seconds = 60;

// The most an answer of as_user may hold.
inline constexpr std::size_t most_answer = 64 * 1024 * 1024;

// Runs work in a child process with the rights of user and group alone,
// which are all the pair's service has (PrivateUsers= maps no supplementary
// group), and returns the bytes work returns. The child keeps no descriptor
// of ours but its answer's (and standard input, output and error), has an
// environment of its own (the user's HOME, USER and LOGNAME, a fixed PATH;
// LANG, LC_*, TZ, TERM, NO_COLOR and FAKETIME* kept), may not be traced or
// dumped, and starts in directory (an open descriptor); with a path, once it
// has reached path with those rights and found it the same directory. A
// child that stops, takes longer than longest_work_seconds or answers more
// than most_answer bytes is ended. Raises std::runtime_error with the reason
// (the child's own when it gave one).
std::string as_user(const Account& user, const Account& group, int directory, const std::string& path,
                    const std::function<std::string()>& work);
#endif

}  // namespace platform
