// Any bytes as a text file, read with read_line and at_end in an order the
// input chooses. Input: two bytes of call pattern (bit set: read_line, clear:
// at_end, taken in turn), one byte r that repeats the rest (r - 223) * 16
// more times when it is 224 or more (long lines cheaply), then the file's
// bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/rules.h"
#include "testsupport/reference_reader.h"
#include "textio/run_time_error.h"
#include "textio/text_reader.h"

namespace {

// Twice the longest line the reader keeps, as scripts/fuzz's longest input.
constexpr std::size_t largest_file = 2 * (TextReader::max_line_length + 1);

void check_line(const std::string& line) {
  require(line.size() <= TextReader::max_line_length, "a line holds at most 32767 bytes");
  require(line.find('\0') == std::string::npos, "no line holds 0x00");
  require(line.find('\x1a') == std::string::npos, "no line holds 0x1A");
  for (std::size_t i = line.find('\r'); i != std::string::npos; i = line.find('\r', i + 1)) {
    require(i > 0 && line[i - 1] == '\n', "a CR in a line stands right after a run of LFs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  unsigned pattern = data[0] | (data[1] << 8);
  if (pattern == 0) pattern = 0x5555;  // at_end alone would never move
  std::size_t copies = data[2] < 224 ? 1 : 1 + (std::size_t{data[2]} - 223) * 16;
  data += 3;
  size -= 3;

  std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string repeated;
  if (copies > 1) {
    for (std::size_t i = 0; i < copies && repeated.size() < largest_file; ++i) repeated += file;
    if (repeated.size() > largest_file) repeated.resize(largest_file);
    file = repeated;
  }

  testsupport::ReferenceReader expected(file);

  TextReader reader = TextReader::from_memory(file);
  bool ended = false;
  // Go on a few calls past the end: the end must stay.
  for (unsigned call = 0, calls_after_end = 0; calls_after_end < 6; ++call) {
    bool read = (pattern >> (call % 16)) & 1u;
    if (read) {
      if (expected.at_end()) {
        try {
          reader.read_line();
          fail("read_line at the end raises");
        } catch (const RunTimeError& error) {
          require(error.code == ErrorCode::input_past_end_of_file, "read_line at the end raises 62");
        }
      } else {
        std::string line = reader.read_line();
        check_line(line);
        require(line == expected.read_line(), "the lines are those of the whole file");
      }
    } else {
      bool at_end = reader.at_end();
      require(at_end == expected.at_end(), "at_end tells whether data is left");
      require(!ended || at_end, "the end of data is final");
      ended = ended || at_end;
    }
    if (expected.at_end()) ++calls_after_end;
  }
  reader.close();
  return 0;
}
