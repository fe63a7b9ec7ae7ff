// The lines a text must give, found a byte at a time on the whole text at
// once rather than block by block: what the tests and the fuzz hold the
// reader to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "textio/text_reader.h"

namespace testsupport {

struct ReferenceReader {
  std::string_view data;  // everything before the first 0x1A
  std::size_t position = 0;

  explicit ReferenceReader(std::string_view text) : data(text.substr(0, text.find('\x1a'))) {}

  bool at_end() const { return position >= data.size(); }

  std::string read_line() {
    std::string line;
    while (position < data.size()) {
      char byte = data[position++];
      if (byte == '\r') {
        if (position < data.size() && data[position] == '\n') ++position;
        break;
      }
      if (byte == '\n') {
        line += byte;
        while (position < data.size() && data[position] == '\n') line += data[position++];
        if (position == data.size()) break;
        byte = data[position++];  // the byte after a run of line feeds is data
      }
      if (byte != '\0') line += byte;
    }
    if (line.size() > TextReader::max_line_length) line.resize(TextReader::max_line_length);
    return line;
  }
};

}  // namespace testsupport
