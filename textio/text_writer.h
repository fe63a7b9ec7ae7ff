// Writes a text file, handing it to the system in blocks of 512 bytes, with
// the guarantees of platform/files.h: it takes its path's place at close,
// and a writer given up on (a failure, a break, the program's end before
// close) leaves the old file as it was.
#pragma once

#include <cstddef>
#include <string_view>

#include "textio/open_files.h"

// What write_line puts after every line.
inline constexpr std::string_view line_end = "\r\n";

class TextWriter {
 public:
  static constexpr std::size_t block_size = 512;

  // Starts the file; refuses (75) a path that names a file kept from output
  // (open_files.h). Raises RunTimeError when it cannot.
  static TextWriter open_for_output(std::string_view path);

  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  void write_text(std::string_view text);
  // The text, then CR LF.
  void write_line(std::string_view text);
  void close();

 private:
  explicit TextWriter(std::string_view path);
  static void close_quietly(void* writer);
  void append(std::string_view bytes);
  // Hands the buffer to the system; on a failure the file is given up first.
  void flush();
  void release();

  int handle_ = -1;
  std::size_t filled_ = 0;
  char buffer_[block_size];
  OpenFile registration_;
};
