// Running the programs of the pair as a timer does: in a board directory,
// the clock frozen, standard input from /dev/null and standard output to a
// file, or by a shell command for a terminal. POSIX: programs_posix.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testsupport/board.h"
#include "testsupport/frozen_clock.h"
#include "testsupport/test_process.h"

namespace testsupport {

struct RunOptions {
  std::string frozen_time{worked_example_time};
  std::vector<std::string> arguments;    // after the program name
  std::vector<std::string> environment;  // "NAME=value", added to the clock's
  // A command the program runs under (strace), the tool's name first.
  std::vector<std::string> wrapper;
};

// Runs the board's copy of the program with nothing in its environment but
// the frozen clock and the options' settings; kills it after 20 seconds.
RunResult run_redirected(const Board& board, std::string_view program, const RunOptions& options = {});

// The shell command that runs the program as run_redirected does, for a
// terminal or a shell of the test's own; output_file redirects standard
// output when not empty. It removes what libfaketime leaves behind.
std::string program_command(std::string_view program, const RunOptions& options = {},
                            std::string_view output_file = {});

}  // namespace testsupport
