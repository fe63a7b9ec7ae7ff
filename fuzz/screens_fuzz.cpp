// Any sagelet.cfg and sagelet.dat, any hour_of_day bit pattern, through
// read_config, load_tips and both screen writers. Input: four bytes of
// hour_of_day, two bytes (low first) giving the length of sagelet.cfg, its
// bytes, then the bytes of sagelet.dat.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/rules.h"
#include "platform/files.h"
#include "screens/ansi_screen.h"
#include "screens/plain_screen.h"
#include "screens/screen_texts.h"
#include "textio/line_sink.h"
#include "textio/run_time_error.h"
#include "textio/text_reader.h"
#include "tipengine/schedule.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace {

// The bytes of the tip block start after the fixed lines above it.
void check_tip_block(std::string_view file, std::size_t offset, const TipTable& tips, const TipLineNumbers& numbers,
                     bool ansi) {
  // Indexed by line_within_tip, 0 to 2. The first two prefixes take 13 bytes; the third takes 5,
  // having neither colour code nor space.
  static constexpr std::string_view ansi_prefix[3] = {"\x1b[11H\x1b[0;36m ", "\x1b[12H\x1b[0;36m ", "\x1b[13H"};
  for (int n : numbers) {
    std::string line(ansi ? ansi_prefix[line_within_tip(n)] : " ");
    line += tips.line(n);
    line += "\r\n";
    // substr throws when offset lies past the end, so callers check the screen's total size first.
    require(file.substr(offset, line.size()) == line, "every tip line has its fixed form");
    offset += line.size();
  }
}

// Reads an input file's bytes into value; false when the reader refuses
// them, which only a lack of data may make it do.
template <typename Value, typename Read>
bool read_input(std::string_view bytes, Read read, Value& value, const char* rule) {
  // Only a RunTimeError is caught here; any other exception escapes and stops the fuzzer. When
  // read throws, value keeps what it held.
  try {
    TextReader reader = TextReader::from_memory(bytes);
    value = read(reader);
    return true;
  } catch (const RunTimeError& error) {
    require(error.code == ErrorCode::input_past_end_of_file, rule);
    return false;
  }
}

void check_ending(std::string_view file) {
  constexpr std::string_view last = "@MORE@\r\n";
  // The size is compared first, since the subtraction would wrap around on a file shorter than
  // these 8 bytes.
  require(file.size() >= last.size() && file.substr(file.size() - last.size()) == last,
          "a screen ends with the closing line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  float hour_of_day;
  // Copying the bytes accepts every bit pattern, NaN and infinities included, and needs no
  // alignment of data.
  std::memcpy(&hour_of_day, data, sizeof hour_of_day);
  std::size_t config_size = data[4] | (data[5] << 8);
  data += 6;
  size -= 6;
  // Bytes 0x2C 0x01 ask for 300; with only 200 left, all 200 go to sagelet.cfg and sagelet.dat is
  // empty.
  if (config_size > size) config_size = size;

  const std::string_view config_file(reinterpret_cast<const char*>(data), config_size);
  const std::string_view tips_file(reinterpret_cast<const char*>(data) + config_size, size - config_size);

  TipConfig config;
  if (!read_input(
          config_file, [](TextReader& reader) { return read_config(reader); }, config,
          "an existing sagelet.cfg fails only by being short")) {
    return 0;
  }
  // The configured paths are only judged: opening them could touch any file.
  for (const std::string& path : {config.plain_screen_path, config.ansi_screen_path}) {
    ErrorCode verdict = platform::check_path(path);
    require(verdict == ErrorCode::none || verdict == ErrorCode::bad_file_name_or_number ||
                verdict == ErrorCode::bad_file_name,
            "a path is allowed, empty or a bad file name");
    require((verdict == ErrorCode::bad_file_name_or_number) == path.empty(), "an empty path, and only that, is 52");
  }
  TipTable tips;
  if (!read_input(
          tips_file, [](TextReader& reader) { return load_tips(reader); }, tips,
          "an existing sagelet.dat fails only by being empty")) {
    // data already points past the header, so data[config_size] is the first byte of sagelet.dat.
    // The size test comes first because an empty sagelet.dat has no such byte to read.
    require(config_size == size || data[config_size] == 0x1A, "only a sagelet.dat without data is refused");
    return 0;
  }

  std::string plain;
  std::string ansi;
  // Both screens are collected in memory from the same tips and hour, so one set of line numbers
  // can check them both.
  write_plain_screen(lines_to(plain), config, tips, hour_of_day);
  write_ansi_screen(lines_to(ansi), config, tips, hour_of_day);

  TipLineNumbers numbers = lines_for_hour(hour_of_day);
  require(numbers.count == 0 || numbers.count == 3, "an hour gives the lines of one tip or none");
  std::size_t ansi_tip_bytes = 0;
  for (int n : numbers) {
    require(n >= 1 && n <= tip_line_count, "tip line numbers lie in 1 to 36");
    // A tip line's text has 76 bytes and its line end 2: 13 + 76 + 2 = 91 for the first two lines,
    // 5 + 76 + 2 = 83 for the third. A whole tip adds 265.
    ansi_tip_bytes += line_within_tip(n) < 2 ? 91 : 83;
  }
  // This is B in the rules below: the name as read_config returned it, not as the raw file spells
  // it.
  const std::size_t name_size = config.bbs_name.size();
  const std::string title = " " + config.bbs_name + std::string(title_suffix) + "\r\n";

  // With a 10-byte name and one tip this is 319 + 10 + 3 * 79 = 566 bytes; in an hour without a
  // tip it is 329.
  require(plain.size() == 319 + name_size + 79 * numbers.count, "the plain screen has 319 + B + 79k bytes");
  require(plain.substr(14, title.size()) == title, "the plain title line holds the board's name");
  // The title stands above the tips, so their offset grows with the name: a 10-byte name puts them
  // at byte 140. Without a tip the loop checks nothing, and the size rule alone shows that no line
  // was added.
  check_tip_block(plain, 130 + name_size, tips, numbers, false);
  check_ending(plain);

  // The same 10-byte name with one tip gives 383 + 10 + 265 = 658 bytes.
  require(ansi.size() == 383 + name_size + ansi_tip_bytes, "the ANSI screen has 383 + B + 91 or 83 per tip line");
  const std::string ansi_title =
      "\x1b[8H\x1b[0;1;33m " + config.bbs_name + "\x1b[0;1;37m" + std::string(title_suffix) + "\r\n";
  require(ansi.substr(27, ansi_title.size()) == ansi_title, "the ANSI title line holds the board's name");
  check_tip_block(ansi, 176 + name_size, tips, numbers, true);
  check_ending(ansi);
  return 0;
}
