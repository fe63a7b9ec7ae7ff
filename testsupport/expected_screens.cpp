/*
 * Assembles the expected bytes of both screens row by row: line() ends a row with CR LF,
 * sequence() makes a terminal control sequence, and the two screen functions set the rows around
 * the tip lines. Tip texts go in as given, so callers must cut or pad them with tip_line() first.
 * split_lines() goes the other way and takes a file apart.
 */
#include "testsupport/expected_screens.h"

#include <initializer_list>

namespace expected {

namespace {

// constexpr: the screens may be built while other statics are initialised.
constexpr std::string_view title_suffix = "  Presents: BBS Tips and Advice!";

// Pieces joined, then CR LF.
std::string line(std::initializer_list<std::string_view> pieces) {
  // An empty list leaves just the CR LF, which makes a blank row.
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  out += crlf;
  return out;
}

std::string sequence(std::string_view body) {
  std::string out(esc);
  out += '[';
  out += body;
  return out;
}

}  // namespace

std::string rule() { return std::string(77, '\xCD'); }

std::string credit_text() {
  std::string text = " Sagelet  (V 1.0)";
  // 17 bytes and 15 spaces make 32, so the next piece starts at column 33; its 16 bytes and 14
  // more spaces reach 62.
  text += std::string(15, ' ');
  text += "By:  Pelmorandix";
  text += std::string(14, ' ');
  text += "(555) 014-1993";
  return text;
}

std::string tip_line(std::string_view text) {
  std::string cut(text.substr(0, 76));
  cut.resize(76, ' ');
  return cut;
}

std::string plain_screen(std::string_view bbs_name, const std::vector<NumberedLine>& tip_lines) {
  std::string file;
  for (int i = 0; i < 7; ++i) file += line({});
  file += line({" ", bbs_name, title_suffix});
  file += line({rule()});
  file += line({});
  for (const auto& [number, text] : tip_lines) file += line({" ", text});
  file += line({rule()});
  file += line({credit_text(), std::string(22, ' ')});
  file += line({});
  file += line({"@MORE@"});
  return file;
}

std::string ansi_screen(std::string_view bbs_name, const std::vector<NumberedLine>& tip_lines) {
  std::string file;
  file += line({sequence("40m"), sequence("2J"), sequence("1C")});
  // The clearing row and these six bring the cursor to row 8, the row that 8H names.
  for (int i = 0; i < 6; ++i) file += line({});
  file += line({sequence("8H"), sequence("0;1;33m"), " ", bbs_name, sequence("0;1;37m"), title_suffix});
  file += line({sequence("9H"), sequence("1;34m"), rule()});
  file += line({});
  for (const auto& [number, text] : tip_lines) {
    // Numbers 4, 5 and 6 give 0, 1 and 2, hence rows 11, 12 and 13, whichever tip is shown.
    switch ((number - 1) % 3) {
      case 0:
        file += line({sequence("11H"), sequence("0;36m"), " ", text});
        break;
      case 1:
        file += line({sequence("12H"), sequence("0;36m"), " ", text});
        break;
      default:
        // The third line has no colour of its own and no leading space, so it starts at column 1.
        file += line({sequence("13H"), text});
        break;
    }
  }
  // This moves the cursor from row 14 to row 15; 14H then takes it back.
  file += line({});
  file += line({sequence("14H"), sequence("1;34m"), rule()});
  file += line({sequence("15H"), sequence("0;37m"), credit_text()});
  file += line({});
  file += line({});
  file += line({sequence("18H"), sequence("1;37m"), "@MORE@"});
  return file;
}

std::vector<std::string> split_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  for (;;) {
    std::string_view::size_type end = bytes.find(crlf);
    if (end == std::string_view::npos) break;
    lines.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + crlf.size());
  }
  lines.emplace_back(bytes);
  return lines;
}

}  // namespace expected
