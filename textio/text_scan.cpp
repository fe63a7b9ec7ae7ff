#include "textio/text_scan.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char end_of_file_mark = 0x1A;

// Text bytes lie above 0x1A, so the first test settles nearly every byte.
bool is_ordinary(unsigned char byte) {
  return byte > end_of_file_mark ||
         (byte != 0x00 && byte != line_feed && byte != carriage_return && byte != end_of_file_mark);
}

using Word = std::uint64_t;
constexpr Word each_byte(unsigned char value) { return ~Word{0} / 0xFF * value; }

// Set high bits where a byte of the word may lie below 0x1B: the least
// significant such byte is always marked (a borrow may mark bytes above it
// too), so a word without a mark holds no byte that can end ordinary text.
// Byte order plays no part.
Word low_byte_marks(Word word) { return (word - each_byte(end_of_file_mark + 1)) & ~word & each_byte(0x80); }

Word load(const char* bytes) {
  Word word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

// A long line costs a scan of four words at a time, in portable code that
// compilers keep to a few instructions a word; in a group of words with a
// low byte, the words before the first such word are passed whole and the
// rest is looked at byte by byte.
std::size_t ordinary_prefix(const char* bytes, std::size_t size) {
  constexpr std::size_t word = sizeof(Word);
  constexpr std::size_t group = 4 * word;
  const char* at = bytes;
  const char* const end = bytes + size;
  const char* const groups_end = bytes + size / group * group;
  for (;;) {
    while (at != groups_end && (low_byte_marks(load(at)) | low_byte_marks(load(at + 8)) |
                                low_byte_marks(load(at + 16)) | low_byte_marks(load(at + 24))) == 0) {
      at += group;
    }
    const char* const stop = at == groups_end ? end : at + group;
    while (static_cast<std::size_t>(stop - at) >= word && low_byte_marks(load(at)) == 0) at += word;
    for (; at != stop; ++at) {
      if (!is_ordinary(static_cast<unsigned char>(*at))) return static_cast<std::size_t>(at - bytes);
    }
    if (at == end) return size;
  }
}

std::size_t nul_prefix(const char* bytes, std::size_t size) {
  std::size_t at = 0;
  while (at + sizeof(Word) <= size && load(bytes + at) == 0) at += sizeof(Word);
  while (at < size && bytes[at] == 0x00) ++at;
  return at;
}
