// Running commands and the programs under test as child processes, and
// what the test process itself holds. POSIX: test_process_posix.cpp.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct RunResult {
  // The exit status; 128 and the number of a signal that ended it, as
  // shells report it; -1 when it had to be killed at the deadline.
  int status = -1;
  std::string output;  // standard output
  std::string errors;  // standard error (a sanitizer's report)
};

// Runs the words as a command in the directory, input from /dev/null, and
// waits for it however long it takes. The first word is a path, or a name
// looked up in PATH. It gets the test's environment with these changes:
// NAME=VALUE to set, -NAME to unset.
RunResult run(const std::vector<std::string>& words, const std::string& directory = ".",
              const std::vector<std::string>& environment = {});

// Runs the words the same way on a new pseudo-terminal of 80 by 25; output and errors both
// arrive as output.
RunResult run_on_terminal(const std::vector<std::string>& words, const std::vector<std::string>& environment = {});

// Runs a tool with exactly the given environment and nothing else, input
// from /dev/null and errors to /dev/null; kills it after 20 seconds. The
// tool is looked up in the environment's PATH, or in the usual places.
RunResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

// Runs body in a child process, for what must not touch the test process
// (limits, user, mounts), and gives back the report the child made.
std::string run_in_child(const std::function<std::string()>& body);

// Finds the process running the program file (its path as started); its
// number, or -1.
int process_running(const std::filesystem::path& program);
// Whether the process has been stopped (by SIGTSTP, SIGSTOP).
bool process_stopped(int pid);

// Counts the descriptors the test process holds: shows a file left open.
int open_descriptor_count();

// Looks the program up on PATH; its full name, or "" when there is none.
std::string program_on_path(const std::string& name);

// Quotes one word for the shell.
std::string shell_quoted(std::string_view word);

}  // namespace testsupport
