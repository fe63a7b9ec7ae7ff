// What will make a run of the pair go wrong or look wrong on a board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sagelet/board_place.h"
#include "sagelet/findings.h"
#include "screens/screen_texts.h"
#include "tipengine/tip_config.h"

namespace sagelet {

// Checks the board in the current directory, reading its files with the
// programs' own reader; gives back the findings, none when nothing is wrong.
// Where the board has a root, it belongs to the system image below it, whose
// absolute paths the board's links and screen paths name. With the user the
// pair is to run as (as root: root), it warns of the files another user may
// write. checked, when given, receives the configuration's lines as the
// checks read them (once, from the one reading of sagelet.cfg).
std::vector<Finding> check_board(const BoardPlace& board, std::optional<std::uint32_t> runs_as = std::nullopt,
                                 TipConfig* checked = nullptr);

// Checks the values of sagelet.cfg once read: the board name's text and
// length, and the screen paths (writable, not one of the board's files, no
// unfinished screen beside them); adds the findings to report.
void check_config_values(std::vector<Finding>& report, const TipConfig& values, const std::string& root = "");

// Checks a line of the board's text (line from 1) for what callers see
// otherwise than the sysop typed: UTF-8, tabs, control bytes; adds the
// findings to report.
void check_text(std::vector<Finding>& report, std::string_view file, int line, std::string_view text);

// The title line is a space, the name and the suffix. A line of exactly 80
// columns wraps too: a DOS console and an 80-column ANSI renderer move to
// the next row after the 80th column, so the CR LF after it leaves a blank
// row and every later row moves down one (tmux waits for the next character
// and hides this). The title must stay within 79.
inline constexpr std::size_t longest_board_name = 79 - 1 - title_suffix.size();

// Tells what a run would do at an input (sagelet.cfg, sagelet.dat) that is
// no regular file: "a FIFO: a run would wait for ever"; nullopt for a file
// it reads as a file.
std::optional<std::string> input_kind_problem(const std::string& file);

}  // namespace sagelet
