// Pictures of the ANSI screen, for a web page or a board's listing.
#pragma once

#include <string>
#include <string_view>

namespace sagelet {

// Each character cell is 9 pixels wide (the VGA text mode, whose ninth
// column continues the line-drawing characters) and 16 high.
inline constexpr int png_cell_width = 9;
inline constexpr int png_columns = 80;

// The bytes of a screen file rendered as the bytes of a PNG picture; raises
// std::runtime_error when the renderer fails.
std::string render_png(std::string_view screen);

}  // namespace sagelet
