// How a command runs its work and says its failures: the messages on
// standard error, the statuses of a usage error and of a failure, and the
// inputs that would hold a command up.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "textio/run_time_error.h"

// Says "COMMAND: MESSAGE" on standard error, every byte a terminal would
// act on shown as check shows it in a name.
void complain(const std::string& command, std::string_view message);

// Runs work as the dispatcher runs a command, saying a usage error (2), a
// run-time error or any other failure (1) on standard error; returns the
// status.
int reported(const std::function<int()>& work);

// Refuses an input that is no regular file, which would hold the command
// up as it would a run: says so before anything is read; returns true then.
bool refuse_odd_input(const std::string& command, std::string_view file);

// Says that the programs cannot read the board file; returns the status, 1.
int board_failure(const std::string& command, std::string_view file, const RunTimeError& error);
