/*
 * Collects text in a buffer of one block and writes it out whenever the buffer fills, with the
 * remainder written on closing. A negative handle_ marks a writer without a file, on which append
 * and close do nothing after the break check.
 */
#include "textio/text_writer.h"

#include <cstring>

#include "platform/files.h"
#include "textio/run_time_error.h"

TextWriter TextWriter::open_for_output(std::string_view path) { return TextWriter(path); }

TextWriter::TextWriter(std::string_view path) {
  run_break_check();
  // Refused before anything is opened, so the file kept keeps every byte.
  platform::OpenResult opened = platform::open_for_writing(path, kept_from_output);
  raise_if_error(opened.error);
  handle_ = opened.handle;
  registration_.close_quietly = close_quietly;
  registration_.owner = this;
  register_open_file(registration_);
}

TextWriter::~TextWriter() { close_quietly(this); }

void TextWriter::release() {
  unregister_open_file(registration_);
  platform::abandon_file(handle_);
  handle_ = -1;
}

// Takes a void pointer so that it can serve as the registration's callback as well as the
// destructor's work. The result of the last write is not looked at, so only close() reports such
// an error.
void TextWriter::close_quietly(void* writer) {
  auto* self = static_cast<TextWriter*>(writer);
  if (self->handle_ < 0) return;
  if (self->filled_ > 0) platform::write_block(self->handle_, self->buffer_, self->filled_);
  self->filled_ = 0;
  self->release();
}

void TextWriter::flush() {
  platform::BlockResult written = platform::write_block(handle_, buffer_, filled_);
  // Emptied whether or not the write succeeded, so a failed block is not tried again.
  filled_ = 0;
  if (written.error != ErrorCode::none) {
    // What was stored stays; the file must not stay open behind the error.
    release();
    throw RunTimeError(written.error);
  }
}

void TextWriter::append(std::string_view bytes) {
  if (handle_ < 0) return;
  while (!bytes.empty()) {
    std::size_t room = block_size - filled_;
    std::size_t part = bytes.size() < room ? bytes.size() : room;
    std::memcpy(buffer_ + filled_, bytes.data(), part);
    filled_ += part;
    bytes.remove_prefix(part);
    // Flushing as soon as the buffer is full keeps room above zero on each pass. With 10 bytes of
    // room, a text of 25 fills them, flushes, and the other 15 go on into the emptied buffer.
    if (filled_ == block_size) flush();
  }
}

void TextWriter::write_text(std::string_view text) {
  run_break_check();
  append(text);
}

void TextWriter::write_line(std::string_view text) {
  run_break_check();
  append(text);
  append(line_end);
}

void TextWriter::close() {
  run_break_check();
  if (handle_ < 0) return;
  // If this throws, flush has already released the file, so the steps below are not needed.
  if (filled_ > 0) flush();
  unregister_open_file(registration_);
  ErrorCode error = platform::close_file(handle_);
  handle_ = -1;
  raise_if_error(error);
}
