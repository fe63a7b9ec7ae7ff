// sagelet init: a new board made from the sample board an install holds.
// Its row of the command table is init_command (sagelet/command.h).
#pragma once

#include <optional>
#include <string>

namespace sagelet {

struct InitRequest {
  std::string board = ".";          // the board directory as named
  std::optional<std::string> user;  // whose board root makes
};

// What an install holds for a new board, found from sagelet's own place
// whatever the prefix: SGLT10-2.EXE beside it, the sample board in
// ../share/sagelet/example (on Windows ../example).
struct InstalledBoard {
  std::string sample;   // the sample board's directory
  std::string program;  // the installed SGLT10-2.EXE
};
InstalledBoard installed_board();

// Makes the board directory when it is missing, copies sagelet.cfg and
// sagelet.dat into it and links SGLT10-2.EXE there to the installed one
// (on Windows, copies it), never in place of a file there; then checks the
// board. Run as root, all of it is done with the rights of the board's
// user: the one named, else the directory's owner. Reports on standard
// output; the exit status: 0 when the board is made and clean. Raises
// UsageError, and std::runtime_error when nothing could be made.
int init_board(const InitRequest& request, const InstalledBoard& installed);

}  // namespace sagelet
