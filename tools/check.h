// What will make a run of the pair go wrong or look wrong on a board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tipengine/tip_config.h"
#include "tools/board_place.h"

// An error makes a run fail or write the wrong thing; a warning makes the
// screen look other than the sysop meant, or puts the board at risk.
enum class Severity { error, warning };

struct Finding {
  std::string file;  // name within the board directory
  int line = 0;      // counted from 1 as the programs count; 0: the whole file
  std::string text;
  Severity severity = Severity::error;
};

// Checks the board in the current directory, reading its files with the
// programs' own reader. An empty list: nothing is wrong. Where the board has a
// root, it belongs to the system image below it, whose absolute paths the
// board's links and screen paths name. With the user the pair is to run as
// (as root: root), it warns of the files another user may write.
// checked, when given, receives the configuration's lines as the checks
// read them (once, from the one reading of sagelet.cfg).
std::vector<Finding> check_board(const BoardPlace& board, std::optional<std::uint32_t> runs_as = std::nullopt,
                                 TipConfig* checked = nullptr);

// The directories a run writes the screen at path into, as the system (or
// the image below root) names them, every link followed: that of the path
// as written and, when it is a link, that of its end, where the programs
// put the new screen beside the old one. board: the board directory, from /.
std::vector<std::string> screen_directories(const std::string& root, const std::string& board,
                                            const std::string& screen);

// "/", a directory of the system's own (/etc, /usr, /var/lib and all below
// them) or one that holds everyone's (/home, /srv, /tmp themselves): the
// timer never opens one for writing.
bool system_directory(const std::string& directory);

// What a run would do at an input (sagelet.cfg, sagelet.dat) that is no
// regular file: "a FIFO: a run would wait for ever"; nothing for a file it
// reads as a file.
std::optional<std::string> input_kind_problem(const std::string& file);

// The report: one line for each finding, its place put before it with
// prefix, and a count.
std::string findings_report(const std::vector<Finding>& findings, const std::string& prefix, bool colour);

// Whether we may make a new file in the directory, as a run makes a screen.
bool may_make_file_in(const std::string& directory);

// Colour unless NO_COLOR is set to something (no-color.org).
bool colour_wanted();
