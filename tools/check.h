// What will make a run of the pair go wrong or look wrong on a board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screens/screen_texts.h"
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
  // Findings of one kind on many lines ("lines of UTF-8 text") are summed
  // up after the first few; "" for a finding that stands alone.
  std::string kind = "";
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

// The checks of the values of sagelet.cfg once read: the board name's
// text and length, and the screen paths (writable, not one of the board's
// files, no unfinished screen beside them).
void check_config_values(std::vector<Finding>& report, const TipConfig& values, const std::string& root = "");

// What callers see differently from what the sysop typed in a line of the
// board's text (line from 1): UTF-8, tabs, control bytes.
void check_text(std::vector<Finding>& report, std::string_view file, int line, std::string_view text);

// The title line is a space, the name and the suffix. A line of exactly 80
// columns wraps too: a DOS console and an 80-column ANSI renderer move to
// the next row after the 80th column, so the CR LF after it leaves a blank
// row and every later row moves down one (tmux waits for the next character
// and hides this). The title must stay within 79.
inline constexpr std::size_t longest_board_name = 79 - 1 - title_suffix.size();

// What a run would do at an input (sagelet.cfg, sagelet.dat) that is no
// regular file: "a FIFO: a run would wait for ever"; nothing for a file it
// reads as a file.
std::optional<std::string> input_kind_problem(const std::string& file);

// The report: one line for each finding, its place put before it with
// prefix, and a count. Unless verbose, the findings of one kind in a file
// past the first few are summed up in one line.
std::string findings_report(const std::vector<Finding>& findings, const std::string& prefix, bool colour,
                            bool verbose = false);

// Why who (a user's name, or "you") may not write the file at path: "bbs
// may not make files in "/srv/www" (owner root:root, mode rwxr-xr-x)", or
// may not write the file, or pass through a directory above it.
std::string missing_write_right(const std::string& who, const std::string& path);

// Whether we may make a new file in the directory, as a run makes a screen.
bool may_make_file_in(const std::string& directory);

// Colour unless NO_COLOR is set to something (no-color.org).
bool colour_wanted();
