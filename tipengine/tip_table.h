// The twelve tips of sagelet.dat, as 36 lines of exactly 76 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

class TextReader;

inline constexpr std::string_view tips_file_name = "sagelet.dat";
inline constexpr int tip_count = 12;
inline constexpr int lines_per_tip = 3;
inline constexpr int tip_line_count = tip_count * lines_per_tip;
inline constexpr std::size_t tip_line_width = 76;

// Tip k (from 1) is lines first_line_of_tip(k) to first_line_of_tip(k) + 2.
constexpr int first_line_of_tip(int tip) { return lines_per_tip * (tip - 1) + 1; }
// The tip that line n (from 1) belongs to.
constexpr int tip_of_line(int n) { return (n - 1) / lines_per_tip + 1; }
// Which line of its tip a line number is: 0 first, 1 second, 2 third.
constexpr int line_within_tip(int n) { return (n - 1) % lines_per_tip; }

using TipLine = std::array<char, tip_line_width>;

struct TipTable {
  std::array<TipLine, tip_line_count> lines;

  // Line n, counted from 1, as its 76 bytes.
  std::string_view line(int n) const { return {lines[static_cast<std::size_t>(n - 1)].data(), tip_line_width}; }
};

// Cuts or pads a line of text to a TipLine.
TipLine make_tip_line(std::string_view text);

// Reads up to 36 lines; lines the text does not have are blank.
TipTable load_tips(TextReader& reader);
// The same from the file, which is closed again.
TipTable load_tips(std::string_view path = tips_file_name);
