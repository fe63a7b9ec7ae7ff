// One line of a screen file, written whole.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "textio/text_writer.h"

// The pieces joined and written with one write_line. A break acts before a
// write, so a screen file that a break cuts short keeps whole lines only.
inline void write_screen_line(TextWriter& file, std::initializer_list<std::string_view> pieces) {
  std::string line;
  for (std::string_view piece : pieces) line += piece;
  file.write_line(line);
}
