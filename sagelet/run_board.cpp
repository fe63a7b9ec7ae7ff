/*
 * Turns the ways a command's work can end into a message on standard error and a small status.
 * reported maps exceptions to statuses, and on_board runs the work either directly or, when the
 * board has rights, through reported and finish_output inside in_board. The status then travels
 * back as decimal text, which is checked before it is used.
 */
#include "sagelet/run_board.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "sagelet/board_rules.h"
#include "sagelet/output.h"
#include "sagelet/text_display.h"
#include "sagelet/usage_error.h"

namespace sagelet {

void complain(const std::string& command, std::string_view message) {
  // What went to standard output before comes first, buffered as it may be.
  flush_output();
  std::string shown = shown_name(message);
  std::fprintf(stderr, "%s: %s\n", shown_name(command).c_str(), shown.c_str());
}

// The std::exception handler stands last because the first handler that matches wins; before the
// others it could take their errors and lose the status 2 or the error number.
int reported(const std::function<int()>& work) {
  try {
    return work();
  } catch (const UsageError& error) {
    std::string command = shown_name(error.command);
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", command.c_str(), shown_name(error.message).c_str(),
                 command.c_str());
    return 2;
  } catch (const RunTimeError& error) {
    complain("sagelet", std::to_string(error.number()) + " \"" + error.what() + "\"");
    return 1;
  } catch (const std::exception& error) {
    complain("sagelet", error.what());
    return 1;
  }
}

bool refuse_odd_input(const std::string& command, std::string_view file) {
  std::optional<std::string> why = input_kind_problem(std::string(file));
  if (why) complain(command, std::string(file) + " is " + *why + "; see 'sagelet check'");
  return why.has_value();
}

int board_failure(const std::string& command, std::string_view file, const RunTimeError& error) {
  complain(command, std::string(file) + ": " + std::to_string(error.number()) + " \"" + error.what() +
                        "\"; 'sagelet check' tells more");
  return 1;
}

int on_board(const Call& call, const std::function<int()>& work) {
  return on_board(open_board(call.board, call.command), work);
}

// Without rights, exceptions from work reach the caller; with them, reported has already made them
// a status.
int on_board(const OpenBoard& board, const std::function<int()>& work) {
  if (!board.rights) return work();
  // The child says its own failures and its own lost output; its status
  // comes back, a number and nothing else.
  std::string status = in_board(board, [&] { return std::to_string(finish_output(reported(work))); });
  // Three digits at most keep stoi in range: "2" passes, while "", "-1" and "1000" raise.
  if (status.empty() || status.size() > 3 || status.find_first_not_of("0123456789") != std::string::npos)
    throw std::runtime_error("the work with the rights of " + board.rights->user.name + " sent no status");
  return std::stoi(status);
}

}  // namespace sagelet
