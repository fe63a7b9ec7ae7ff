#include "tools/show.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "screens/ansi_screen.h"
#include "screens/plain_screen.h"
#include "tools/sysop_platform.h"
#include "tools/usage_error.h"

TempFile::TempFile() : path(sysop::make_temp_file()) {}

TempFile::~TempFile() {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

void write_screen_file(ScreenForm form, const TipConfig& config, const TipTable& tips, float hour_of_day,
                       const std::string& path) {
  TipConfig redirected = config;
  if (form == ScreenForm::plain) {
    redirected.plain_screen_path = path;
    write_plain_screen(redirected, tips, hour_of_day);
  } else {
    redirected.ansi_screen_path = path;
    write_ansi_screen(redirected, tips, hour_of_day);
  }
}

std::string screen_file_bytes(ScreenForm form, const TipConfig& config, const TipTable& tips, float hour_of_day) {
  TempFile file;
  write_screen_file(form, config, tips, hour_of_day, file.path);
  std::ifstream in(file.path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Digits from position, at least one and at most max_digits; advances it.
bool take_number(std::string_view text, std::size_t& position, std::size_t max_digits, int& value, std::size_t& digits) {
  value = 0;
  digits = 0;
  while (position < text.size() && digits < max_digits && std::isdigit(static_cast<unsigned char>(text[position]))) {
    value = value * 10 + (text[position++] - '0');
    ++digits;
  }
  return digits > 0;
}

}  // namespace

platform::ClockReading parse_time_of_day(std::string_view text) {
  UsageError wrong{"sagelet show", "--at wants a time of day HH:MM[:SS[.ff]], not '" + std::string(text) + "'"};
  platform::ClockReading reading;
  std::size_t position = 0;
  std::size_t digits;
  if (!take_number(text, position, 2, reading.hours, digits)) throw wrong;
  if (position == text.size() || text[position++] != ':') throw wrong;
  if (!take_number(text, position, 2, reading.minutes, digits) || digits != 2) throw wrong;
  if (position < text.size()) {
    if (text[position++] != ':' || !take_number(text, position, 2, reading.seconds, digits) || digits != 2) throw wrong;
    if (position < text.size()) {
      // A fraction of a second, to hundredths: ".5" is fifty.
      if (text[position++] != '.' || !take_number(text, position, 2, reading.hundredths, digits)) throw wrong;
      if (digits == 1) reading.hundredths *= 10;
    }
  }
  if (position != text.size() || reading.hours > 23 || reading.minutes > 59 || reading.seconds > 59) throw wrong;
  return reading;
}

platform::ClockReading reading_for_tip(int tip) {
  // Halfway through the tip's first quarter hour, clear of both bounds.
  int slot = tip - 1;
  platform::ClockReading reading;
  reading.hours = slot / 4;
  reading.minutes = slot % 4 * 15 + 7;
  reading.seconds = 30;
  return reading;
}
