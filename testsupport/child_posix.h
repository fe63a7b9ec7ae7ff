// Starting and waiting for child processes: the one place that forks for
// the runners of test_process.h and programs.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport::child {

// Starts argv[0] (a path) with exactly this environment, in the directory
// ("" for the test's own), standard input from /dev/null and standard
// output and error on the given descriptors, which the parent keeps.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& directory, int output, int errors);

// The exit status, 128 and its number after an end by a signal, or -1 when
// it had to be killed at the deadline.
int wait(pid_t pid, std::optional<std::chrono::milliseconds> deadline = std::nullopt);

// Reads the descriptors (-1 for none) to their ends together, so that
// neither fills up and stalls the child, and closes them.
void read_to_ends(int output_fd, std::string& output, int errors_fd, std::string& errors);

// The path of a command in the PATH of the environment (or in the usual
// places when it has none); throws MissingTool when it is nowhere.
std::string find_command(const std::string& name, const std::vector<std::string>& environment);

}  // namespace testsupport::child
