/*
 * Turns captured terminal output into a grid of cells and answers questions about its text and
 * colours. parse_capture walks the bytes once with a current pen: colour sequences change the pen
 * through apply_sgr, and a printed glyph lands in the grid with a copy of it. Cells keep the
 * terminal's own colour numbers; they become PC colours only when shown_foreground or
 * shown_background is asked. The parser and Screen::shows both cut text by utf8_length, so wanted
 * text and cells compare glyph by glyph.
 */
#include "testsupport/screen.h"

#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

// Reads the length off the lead byte alone: 0xE2 gives 3. A stray continuation byte counts as 1,
// so callers always move forward.
int utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::vector<std::string> glyphs(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = static_cast<std::size_t>(utf8_length(static_cast<unsigned char>(text[i])));
    out.emplace_back(text.substr(i, length));
    i += length;
  }
  return out;
}

// Applies one SGR sequence's parameters to the pen.
void apply_sgr(std::string_view parameters, Cell& pen) {
  // An empty parameter counts as 0, so a bare ESC[m resets the pen just as ESC[0m does.
  std::vector<int> numbers;
  std::string_view rest = parameters;
  while (true) {
    std::string_view::size_type end = rest.find(';');
    std::string_view word = rest.substr(0, end);
    // Sub-parameters (4:3 for curly underline) change nothing we read.
    word = word.substr(0, word.find(':'));
    numbers.push_back(word.empty() ? 0 : std::atoi(std::string(word).c_str()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    int n = numbers[i];
    if (n == 0) {
      pen.foreground = pen.background = -1;
      pen.bold = pen.blink = false;
    } else if (n == 1) {
      pen.bold = true;
    } else if (n == 22) {
      pen.bold = false;
    } else if (n == 5 || n == 6) {
      pen.blink = true;
    } else if (n == 25) {
      pen.blink = false;
    } else if (n >= 30 && n <= 37) {
      pen.foreground = n - 30;
    } else if (n == 39) {
      pen.foreground = -1;
    } else if (n >= 40 && n <= 47) {
      pen.background = n - 40;
    } else if (n == 49) {
      pen.background = -1;
    } else if (n >= 90 && n <= 97) {
      pen.foreground = n - 90 + 8;
    } else if (n >= 100 && n <= 107) {
      pen.background = n - 100 + 8;
    } else if ((n == 38 || n == 48) && i + 1 < numbers.size()) {
      // The colour's own parameters are skipped along with it. In 38;5;196 the 5 would otherwise
      // be taken for blink.
      int colour = -1;
      if (numbers[i + 1] == 5 && i + 2 < numbers.size()) {
        colour = numbers[i + 2];
        i += 2;
      } else if (numbers[i + 1] == 2 && i + 4 < numbers.size()) {
        // Direct colours start at 256 to stay apart from the indexed ones: 2;1;2;3 gives 256 +
        // 66051 = 66307.
        colour = 256 + (numbers[i + 2] << 16 | numbers[i + 3] << 8 | numbers[i + 4]);
        i += 4;
      } else {
        i += 1;
      }
      (n == 38 ? pen.foreground : pen.background) = colour;
    }
  }
}

// SGR numbers its colours red before blue; the PC palette blue before red.
int pc_colour(int terminal_colour) {
  // Indexed by the SGR colour. Code 94 is stored as 12; 12 % 8 picks blue, 1, and the bright half
  // adds 8, giving light_blue, 9.
  static constexpr int from_sgr[8] = {black, red, green, brown, blue, magenta, cyan, light_grey};
  if (terminal_colour < 0 || terminal_colour > 15) return terminal_colour;
  return from_sgr[terminal_colour % 8] + (terminal_colour >= 8 ? 8 : 0);
}
}  // namespace

int shown_foreground(const Cell& cell) {
  int colour = pc_colour(cell.foreground);
  // Bold is applied after the conversion, and only to 0-7: bright colours are not lifted twice and
  // the default stays -1.
  return cell.bold && colour >= 0 && colour < 8 ? colour + 8 : colour;
}

int shown_background(const Cell& cell) { return pc_colour(cell.background); }

const Cell& Screen::cell(int row, int column) const {
  // Row or column 0 wraps to a huge index, so at() throws for it as it does past the edge.
  return rows.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

std::string Screen::text(int row, int column, int count) const {
  std::string out;
  for (int c = column; c < column + count && c <= screen_columns; ++c) out += cell(row, c).glyph;
  return out;
}

std::string Screen::text(int row) const {
  std::string out = text(row, 1, screen_columns);
  // On a blank row nothing is found, and npos + 1 is 0, so the whole string is erased.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

bool Screen::shows(int row, int column, std::string_view wanted, int foreground) const {
  std::vector<std::string> parts = glyphs(wanted);
  // Text that would run past the right edge is a plain mismatch; without this check cell() would
  // throw.
  if (column - 1 + static_cast<int>(parts.size()) > screen_columns) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Cell& c = cell(row, column + static_cast<int>(i));
    if (c.glyph != parts[i]) return false;
    // any_colour is -2 because -1 is a real demand: the terminal's default colour.
    if (foreground != any_colour && shown_foreground(c) != foreground) return false;
  }
  return true;
}

std::string Screen::dump() const {
  std::ostringstream out;
  for (int row = 1; row <= screen_rows; ++row) {
    out << (row < 10 ? " " : "") << row << "|" << text(row) << "\n";
  }
  return out.str();
}

Screen parse_capture(std::string_view capture) {
  Screen screen;
  // The full grid exists before parsing, so rows and blanks absent from the capture read as
  // default spaces.
  screen.rows.assign(screen_rows, std::vector<Cell>(screen_columns));
  Cell pen;
  int row = 0, column = 0;
  for (std::size_t i = 0; i < capture.size();) {
    unsigned char byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\n') {
      ++row;
      column = 0;
      ++i;
    } else if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      // Skips to the final byte, 0x40 to 0x7e. Only m has an effect; a sequence cut off at the end
      // of the capture ends the loop.
      std::size_t end = i + 2;
      while (end < capture.size() && (capture[end] < 0x40 || capture[end] > 0x7e)) ++end;
      if (end < capture.size() && capture[end] == 'm') apply_sgr(capture.substr(i + 2, end - i - 2), pen);
      i = end + 1;
    } else if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == ']') {
      // An operating system command (a hyperlink): up to BEL or ESC backslash.
      std::size_t end = capture.find_first_of("\x07\x1b", i + 2);
      if (end == std::string_view::npos) break;
      i = end + (capture[end] == '\x1b' ? 2 : 1);
    } else if (byte == 0x1b && i + 2 < capture.size() && (capture[i + 1] == '(' || capture[i + 1] == ')')) {
      i += 3;  // a character set chosen
    } else if (byte == 0x1b) {
      i += 2;
    } else {
      std::size_t length = static_cast<std::size_t>(utf8_length(byte));
      // Glyphs outside the grid are dropped, not wrapped, while the column still counts on.
      if (row < screen_rows && column < screen_columns) {
        Cell& cell = screen.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        // Copying the pen also overwrites the glyph with the pen's space, so the glyph has to be
        // set afterwards.
        cell = pen;
        cell.glyph = std::string(capture.substr(i, length));
      }
      ++column;
      i += length;
    }
  }
  return screen;
}

}  // namespace testsupport
