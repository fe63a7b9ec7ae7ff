// The twelve tips of sagelet.dat, as 36 lines of exactly 76 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

class TextReader;

inline constexpr std::string_view tips_file_name = "sagelet.dat";
inline constexpr std::size_t tip_line_width = 76;
inline constexpr int tip_line_count = 36;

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
