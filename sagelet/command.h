// The commands of sagelet, each a row of one table: its name, the line of
// the main help that tells it, its help, its options and its run. The
// dispatcher (sagelet_main.cpp) parses every command's words with the one
// parser below, from the row's options, and makes the main help from the
// rows. Each row stands beside its command's code.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sagelet/board_place.h"

namespace sagelet {

struct Option {
  std::string_view name;  // "--at"
  bool takes_value = false;
};

// A command's words once parsed: its options in order, and the board.
struct Call {
  std::string command;  // "sagelet show", for messages
  std::vector<std::pair<std::string_view, std::string_view>> options;
  BoardPlace board;
  std::vector<std::string> directories;  // every board directory named, where the row takes many
  bool help = false;

  // Whether the option is used; the value of its last use, "" when it is
  // not used.
  bool has(std::string_view option) const;
  std::string_view value(std::string_view option) const;
};

struct Command {
  std::string_view name = {};
  std::string_view summary = {};  // its line in the main help; "" keeps it out
  std::string_view help = {};
  std::span<const Option> options = {};
  int (*run)(const Call& call) = nullptr;
  // With no run: why the command is not here and where to go instead, said
  // as a usage error.
  std::string_view elsewhere = {};
  bool many_boards = false;  // takes any number of board directories
};

// Parses the words after the command's name by the row's options. "-h" and
// "--help" ask for the help; "--" ends the options; one word that is no
// option names the board directory (each word, where the row takes many). --root and --user, where a row has
// them, fill in the board's root and user. Raises UsageError.
Call parse_call(const Command& command, const std::vector<std::string_view>& words);

// The rows, each defined beside its code.
extern const Command init_command;
extern const Command check_command;
extern const Command show_command;
extern const Command schedule_command;
extern const Command fix_command;
extern const Command edit_command;
extern const Command enable_command;
extern const Command disable_command;
extern const Command status_command;

}  // namespace sagelet
