// One line of a screen file, written whole.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "textio/line_sink.h"

// The pieces joined and written as one line. A break acts before a write,
// so a screen file that a break cuts short keeps whole lines only.
inline void write_screen_line(const LineSink& write_line, std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string line;
  line.reserve(size);
  for (std::string_view piece : pieces) line += piece;
  write_line(line);
}
