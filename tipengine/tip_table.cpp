/*
 * Turns tip text into fixed-width, space-padded lines, from an open reader or from a named file.
 */
#include "tipengine/tip_table.h"

#include <algorithm>
#include <string>

#include "textio/text_reader.h"

TipLine make_tip_line(std::string_view text) {
  TipLine line;
  line.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), tip_line_width), line.begin());
  return line;
}

TipTable load_tips(TextReader& reader) {
  TipTable table;
  // Read without asking at_end first, so input with no data raises an error instead of giving
  // blank tips.
  table.lines[0] = make_tip_line(reader.read_line());
  for (int n = 2; n <= tip_line_count; ++n) {
    table.lines[static_cast<std::size_t>(n - 1)] = make_tip_line(reader.at_end() ? std::string() : reader.read_line());
  }
  return table;
}

TipTable load_tips(std::string_view path) {
  return read_whole_file(path, [](TextReader& reader) { return load_tips(reader); });
}
