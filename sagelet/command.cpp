/*
 * Parses a command's words in one pass against the options of its row, then fills in the board's
 * root and user from what was collected. The option names and values kept in a Call are views into
 * the caller's words, so those must outlive it. Every misuse found here ends in a UsageError that
 * carries the command's full name.
 */
#include "sagelet/command.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/whole_files.h"
#include "sagelet/output.h"
#include "sagelet/run_board.h"
#include "sagelet/text_display.h"
#include "sagelet/usage_error.h"

namespace sagelet {

bool Call::has(std::string_view option) const {
  return std::any_of(options.begin(), options.end(), [&](const auto& used) { return used.first == option; });
}

std::string_view Call::value(std::string_view option) const {
  std::string_view found;
  for (auto [name, value] : options) {
    // No early exit, so the last use wins: "--user ann --user bob" gives "bob".
    if (name == option) found = value;
  }
  return found;
}

namespace {

// The root of a system image: absolute, without "." or "..", and "" for
// this system's own /.
std::string image_root(std::string_view value) {
  std::string root = platform::name_of(std::filesystem::absolute(platform::path_of(value)).lexically_normal());
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // From /srv, "a/../img/" becomes "/srv/img/", then "/srv/img"; a bare "/" becomes "".
  return root == "/" ? "" : root;
}

}  // namespace

Call parse_call(const Command& command, const std::vector<std::string_view>& words) {
  Call call;
  call.command = "sagelet " + std::string(command.name);
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (!options_ended && word == "--") {
      options_ended = true;
    } else if (!options_ended && (word == "-h" || word == "--help")) {
      // Parsing goes on, so a wrong option after "--help" still raises.
      call.help = true;
    } else if (!options_ended && word.size() > 1 && word[0] == '-') {
      // A lone "-" does not get here and names a directory.
      std::string_view name = word.substr(0, word.find('='));
      auto rule = std::find_if(command.options.begin(), command.options.end(),
                               [&](const Option& option) { return option.name == name; });
      if (rule == command.options.end()) throw UsageError{call.command, "unknown option '" + std::string(word) + "'"};
      std::string_view value;
      // "--user=" passes here with an empty value; the check after the loop refuses it.
      if (name.size() < word.size()) {
        if (!rule->takes_value) throw UsageError{call.command, std::string(name) + " takes no value"};
        value = word.substr(name.size() + 1);
      } else if (rule->takes_value) {
        // The next word is taken as the value even if it starts with "-" or is "--".
        if (++i == words.size()) throw UsageError{call.command, std::string(name) + " needs a value"};
        value = words[i];
      }
      call.options.emplace_back(name, value);
    } else if (command.many_boards) {
      call.directories.emplace_back(word);
      if (!call.board.directory) call.board.directory = std::string(word);
    } else if (!call.board.directory) {
      call.board.directory = std::string(word);
    } else {
      throw UsageError{call.command, "one board directory only, not also '" + std::string(word) + "'"};
    }
  }
  // Help wins over an empty --root or --user, and leaves both unset in the board.
  if (call.help) return call;
  for (std::string_view board_option : {"--root", "--user"}) {
    if (call.has(board_option) && call.value(board_option).empty())
      throw UsageError{call.command, std::string(board_option) + " needs a value"};
  }
  if (call.has("--root")) call.board.root = image_root(call.value("--root"));
  if (call.has("--user")) call.board.user = std::string(call.value("--user"));
  return call;
}

}  // namespace sagelet
