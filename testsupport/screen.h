// What a terminal shows, read back from tmux: rows of cells with their
// glyphs and colours, and the cursor.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// One character cell as the terminal shows it. Colours are the terminal's
// numbers: -1 default, 0 to 7 for SGR 30-37 / 40-47, 8 to 15 for 90-97 /
// 100-107, 16 and above from 256-colour sequences. shown_foreground and
// shown_background give them as PC colours.
struct Cell {
  std::string glyph = " ";  // UTF-8
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
};

inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;

// The PC colour a cell's text is seen in, 0 to 15 (bold lifts 0-7 to 8-15);
// -1 for the terminal's default colour.
int shown_foreground(const Cell& cell);
int shown_background(const Cell& cell);

// The PC text palette: bold blue shows as light blue, bold white as white.
enum PcColour {
  black,
  blue,
  green,
  cyan,
  red,
  magenta,
  brown,
  light_grey,
  dark_grey,
  light_blue,
  light_green,
  light_cyan,
  light_red,
  light_magenta,
  yellow,
  white,
};
inline constexpr int any_colour = -2;

struct Screen {
  std::vector<std::vector<Cell>> rows;  // 25 rows of 80 cells

  // Rows and columns count from 1.
  const Cell& cell(int row, int column) const;
  // The row's text without trailing spaces.
  std::string text(int row) const;
  // count cells from the column.
  std::string text(int row, int column, int count) const;
  // True when the cells from the column hold the text (UTF-8), each shown in
  // the foreground colour.
  bool shows(int row, int column, std::string_view text, int foreground = any_colour) const;
  // Every row as text, numbered, for failure messages.
  std::string dump() const;
};

// Parses `capture-pane -p -e` output: SGR state carries over from one row to
// the next, and trailing blanks are left out.
Screen parse_capture(std::string_view capture);

struct Cursor {
  int row = 0;     // from 1
  int column = 0;  // from 1
  bool visible = false;
  bool operator==(const Cursor&) const = default;
};
inline void PrintTo(const Cursor& cursor, std::ostream* out) {
  *out << "row " << cursor.row << " column " << cursor.column << (cursor.visible ? " visible" : " hidden");
}

}  // namespace testsupport
