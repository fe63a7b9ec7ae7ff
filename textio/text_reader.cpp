/*
 * Reads lines of text from a file or from bytes in memory, through one block buffer. read_block
 * refills the buffer from either source, next_byte takes single bytes from it and notices the end,
 * and read_line and at_end build on next_byte. Once the end is seen it stays seen, so later calls
 * ask the source for nothing more.
 */
#include "textio/text_reader.h"

#include "platform/files.h"
#include "textio/run_time_error.h"
#include "textio/text_scan.h"

namespace {
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char end_of_file_mark = 0x1A;
}  // namespace

TextReader TextReader::open_for_input(std::string_view path) { return TextReader(path); }

// The reader keeps a view, not a copy: the bytes must outlive its reading.
TextReader TextReader::from_memory(std::string_view bytes) { return TextReader(Memory{bytes}); }

TextReader::TextReader(Memory memory) : in_memory_(true), memory_(memory.bytes) { run_break_check(); }

TextReader::TextReader(std::string_view path) {
  run_break_check();
  platform::OpenResult opened = platform::open_for_reading(path);
  raise_if_error(opened.error);
  handle_ = opened.handle;
  keep_from_output(path, opened.identity);
  registration_.close_quietly = close_quietly;
  // The registration holds this object's address, so the reader must stay where it was built until
  // it is closed.
  registration_.owner = this;
  register_open_file(registration_);
}

TextReader::~TextReader() { close_quietly(this); }

void TextReader::close_quietly(void* reader) {
  auto* self = static_cast<TextReader*>(reader);
  // A negative handle means no open file, which makes a repeated close harmless.
  if (self->handle_ < 0) return;
  unregister_open_file(self->registration_);
  platform::close_file(self->handle_);
  self->handle_ = -1;
}

void TextReader::close() {
  run_break_check();
  memory_ = {};
  if (handle_ < 0) return;
  unregister_open_file(registration_);
  ErrorCode error = platform::close_file(handle_);
  // Cleared before the error is raised, or the destructor would close the handle again.
  handle_ = -1;
  raise_if_error(error);
}

std::size_t TextReader::read_block() {
  if (in_memory_) {
    std::size_t count = memory_.size() < block_size ? memory_.size() : block_size;
    memory_.copy(buffer_, count);
    memory_.remove_prefix(count);
    return count;
  }
  platform::BlockResult block = platform::read_block(handle_, buffer_, block_size);
  raise_if_error(block.error);
  return block.count;
}

bool TextReader::next_byte(unsigned char& byte) {
  if (end_of_data_) return false;
  if (position_ == filled_) {
    std::size_t count = read_block();
    position_ = 0;
    filled_ = count;
    if (filled_ == 0) {
      end_of_data_ = true;
      return false;
    }
  }
  byte = static_cast<unsigned char>(buffer_[position_++]);
  // The mark ends the data even in mid-block; bytes after it are never delivered.
  if (byte == end_of_file_mark) {
    end_of_data_ = true;
    return false;
  }
  return true;
}

// A long line costs a scan of each block rather than a call per byte.
void TextReader::take_ordinary_bytes(std::string& line) {
  std::size_t start = position_;
  // The position passes the whole run though the line may take less: with room for 10 and a run of
  // 30, 20 bytes are dropped.
  position_ += ordinary_prefix(buffer_ + start, filled_ - start);
  std::size_t room = line.size() < max_line_length ? max_line_length - line.size() : 0;
  std::size_t count = position_ - start;
  line.append(buffer_ + start, count < room ? count : room);
}

std::string TextReader::read_line() {
  std::string line;
  read_line(line);
  return line;
}

void TextReader::read_line(std::string& line) {
  run_break_check();
  unsigned char byte;
  // Raised before the clear, so the caller's string keeps its content.
  if (!next_byte(byte)) throw RunTimeError(ErrorCode::input_past_end_of_file);
  line.clear();
  auto append = [&line](unsigned char value) {
    if (line.size() < max_line_length) line.push_back(static_cast<char>(value));
  };
  for (;;) {
    if (byte == carriage_return) {
      // A lone carriage return also ends the line; the byte after it starts the next one.
      if (next_byte(byte) && byte != line_feed) put_back();
      return;
    }
    if (byte == line_feed) {
      // A run of line feeds and the one byte after it belong to the line,
      // even a carriage return.
      do {
        append(byte);
        if (!next_byte(byte)) return;
      } while (byte == line_feed);
      // Thus "a", LF, CR, "b" stays one line.
      if (byte != 0x00) append(byte);
    } else if (byte != 0x00) {
      // The scan takes this byte too, so that it starts on the block's
      // words rather than one byte into them.
      put_back();
      take_ordinary_bytes(line);
    } else {
      position_ += nul_prefix(buffer_ + position_, filled_ - position_);
    }
    if (!next_byte(byte)) return;
  }
}

bool TextReader::at_end() {
  unsigned char byte;
  // Peeking may read a block, and so may raise a read error.
  if (!next_byte(byte)) return true;
  put_back();
  return false;
}
