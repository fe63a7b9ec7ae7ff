// The two screen files as a sysop expects them, built from the layout alone
// so that a test never checks the writers against their own constants.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace expected {

inline constexpr std::string_view crlf = "\r\n";
inline constexpr std::string_view esc = "\x1b";

// 77 double horizontal lines of code page 437.
std::string rule();
// " Sagelet  (V 1.0)", "By:  Pelmorandix" from column 33, the maker's board
// from column 63: 76 bytes.
std::string credit_text();
// A line of the tips file as the screens carry it: cut or padded to 76.
std::string tip_line(std::string_view text);

// A tip line as the screens take it: its number and its 76 bytes.
using NumberedLine = std::pair<int, std::string>;

std::string plain_screen(std::string_view bbs_name, const std::vector<NumberedLine>& tip_lines);
std::string ansi_screen(std::string_view bbs_name, const std::vector<NumberedLine>& tip_lines);

// The lines of the file split at CR LF; the last element is what follows
// the last CR LF (empty for a well-formed file).
std::vector<std::string> split_lines(std::string_view bytes);

}  // namespace expected
