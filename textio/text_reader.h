// Reads text line by line, in 512-byte blocks, from a file or from bytes in
// memory. A line ends at CR or CR LF; LF alone is data, and 0x1A ends the
// data for good.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "textio/open_files.h"

class TextReader {
 public:
  // Longer lines keep their first max_line_length bytes.
  static constexpr std::size_t max_line_length = 32767;
  static constexpr std::size_t block_size = 512;

  // Opens an existing file. Raises RunTimeError when it cannot.
  static TextReader open_for_input(std::string_view path);
  // Reads bytes held in memory, which must outlive the reader. They come in
  // the same 512-byte blocks as a file's, so every edge a file meets is met.
  static TextReader from_memory(std::string_view bytes);

  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  // The next line without its terminator; raises 62 when no data is left.
  std::string read_line();
  // The same into LINE, in place of what it held: a caller reading many
  // lines keeps one string's room for them all.
  void read_line(std::string& line);
  // True when no data is left; never raises for lack of data.
  bool at_end();
  void close();

 private:
  explicit TextReader(std::string_view path);
  struct Memory {
    std::string_view bytes;
  };
  explicit TextReader(Memory memory);
  static void close_quietly(void* reader);
  // Fills the buffer with the source's next block; 0 at its end.
  std::size_t read_block();
  // Takes the next byte; false at the end of data.
  bool next_byte(unsigned char& byte);
  // Moves the ordinary bytes that follow in the buffer into the line at once.
  void take_ordinary_bytes(std::string& line);
  void put_back() { --position_; }

  // The source: the open file, or memory when in_memory_ is set.
  int handle_ = -1;
  bool in_memory_ = false;
  std::string_view memory_;
  bool end_of_data_ = false;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  char buffer_[block_size];
  OpenFile registration_;
};

// Opens the file, reads it with read(reader) and closes it, so that an
// error of the close is raised too: how a program takes in an input file.
template <typename Read>
auto read_whole_file(std::string_view path, Read&& read) {
  TextReader reader = TextReader::open_for_input(path);
  auto value = read(reader);
  reader.close();
  return value;
}
