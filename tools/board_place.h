// The board a command works on, in one value: the directory as the sysop
// named it, the system image it belongs to, whom the pair runs as; and the
// one way root works on a board another user owns.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/process.h"

struct BoardPlace {
  std::optional<std::string> directory;  // as named; none: the current directory
  std::string root;                      // "" for this system, else an image's root
  std::optional<std::string> user;       // whom the pair runs as, when not the owner

  // The directory as the reports put it before a file name: "" or "DIR/".
  std::string prefix() const;
  // Works in the board directory, as the programs do when they run there.
  // Raises UsageError for command when it cannot be entered.
  void enter(const std::string& command) const;
};

// The rights work runs with: a user and the group it has.
struct Rights {
  platform::Account user;
  platform::Account group;
};

// Run by root on a board directory (the current one) that another user
// owns: that user's rights, with the user's own group. Otherwise none, and
// the board is read as we are: root's own board as root.
std::optional<Rights> board_owner_rights();

// The one way sagelet works on a board with a user's rights: with rights,
// work runs in a child that has them and nothing more, and the bytes it
// returns come back (a link or a swap the owner makes can then lead it
// nowhere the owner may not go); without, it runs here. Raises
// std::runtime_error with the child's reason when it fails.
std::string with_rights(const std::optional<Rights>& rights, const std::function<std::string()>& work);
