// Where whole lines go: the file of a TextWriter, or a string in memory.
// Writers of whole documents take a sink, so that the programs write files
// and previews and fuzz runs write memory, byte for byte the same.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "textio/text_writer.h"

// Takes one line without its end.
using LineSink = std::function<void(std::string_view line)>;

// Each line through write_line, with its break check before it.
inline LineSink lines_to(TextWriter& file) {
  return [&file](std::string_view line) { file.write_line(line); };
}

// Each line appended, with the end that write_line gives it.
inline LineSink lines_to(std::string& memory) {
  return [&memory](std::string_view line) {
    memory += line;
    memory += line_end;
  };
}
