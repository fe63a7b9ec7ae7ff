// The board a command works on, in one value: the directory as the sysop
// named it, the system image it belongs to, whose rights to work with. How
// it is opened and worked on is board_access.h's.
#pragma once

#include <optional>
#include <string>

namespace sagelet {

struct BoardPlace {
  std::optional<std::string> directory;  // as named; none: the current directory
  std::string root;                      // "" for this system, else an image's root
  std::optional<std::string> user;       // --user: whose rights to work with, whom the pair runs as

  // The directory as the reports put it before a file name: "" or "DIR/".
  std::string prefix() const;
};

}  // namespace sagelet
