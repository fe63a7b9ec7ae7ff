// How a command runs its work and says its failures: on its board with the
// rights the rule gives (on_board), the messages on standard error, the
// statuses of a usage error and of a failure, and the inputs that would
// hold a command up.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sagelet/board_access.h"
#include "sagelet/command.h"
#include "textio/run_time_error.h"

namespace sagelet {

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

// Runs a command's work on its board, opened by open_board and worked on by
// in_board (board_access.h): the rights the rule gives, in a child that says
// its own failures and lost output. What work prints it prints itself; its
// status.
int on_board(const Call& call, const std::function<int()>& work);
int on_board(const OpenBoard& board, const std::function<int()>& work);

}  // namespace sagelet
