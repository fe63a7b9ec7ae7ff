/*
 * Reads text line by line into a table of fixed-width lines.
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
  // One string holds each line in turn.
  std::string text;
  // Read without asking at_end() first, so that a text with no line at all raises instead of
  // giving blanks.
  reader.read_line(text);
  table.lines[0] = make_tip_line(text);
  for (int n = 2; n <= tip_line_count; ++n) {
    if (reader.at_end()) {
      // Without this the last line read would fill the rest.
      text.clear();
    } else {
      reader.read_line(text);
    }
    table.lines[static_cast<std::size_t>(n - 1)] = make_tip_line(text);
  }
  return table;
}

TipTable load_tips(std::string_view path) {
  return read_whole_file(path, [](TextReader& reader) { return load_tips(reader); });
}
