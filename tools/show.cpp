#include "tools/show.h"

#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string>

#include "screens/ansi_screen.h"
#include "screens/plain_screen.h"
#include "textio/line_sink.h"
#include "tipengine/schedule.h"
#include "tools/usage_error.h"

// The writers send their lines to a sink that collects them in the string, so no file is touched;
// print_screen and save_pictures both start from these bytes.
std::string screen_file_bytes(ScreenForm form, const TipConfig& config, const TipTable& tips, float hour_of_day) {
  std::string bytes;
  if (form == ScreenForm::plain) {
    write_plain_screen(lines_to(bytes), config, tips, hour_of_day);
  } else {
    write_ansi_screen(lines_to(bytes), config, tips, hour_of_day);
  }
  return bytes;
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

// Reads from left to right, with position moving past each part; hours may have one digit, minutes
// and seconds need two. A part that is left out keeps the value a new ClockReading has.
platform::ClockReading parse_time_of_day(std::string_view text) {
  UsageError wrong{"sagelet show", "--at wants a time of day HH:MM[:SS[.ff]], not '" + std::string(text) + "'"};
  platform::ClockReading reading;
  std::size_t position = 0;
  std::size_t digits;
  if (!take_number(text, position, 2, reading.hours, digits)) throw wrong;
  // The end of the text is tested before text[position++] reads from it.
  if (position == text.size() || text[position++] != ':') throw wrong;
  if (!take_number(text, position, 2, reading.minutes, digits) || digits != 2) throw wrong;
  if (position < text.size()) {
    if (text[position++] != ':' || !take_number(text, position, 2, reading.seconds, digits) || digits != 2) throw wrong;
    if (position < text.size()) {
      // A fraction of a second, to hundredths: ".5" is fifty.
      if (text[position++] != '.' || !take_number(text, position, 2, reading.hundredths, digits)) throw wrong;
      // A single digit counts tenths, so ".5" becomes 50, while ".05" has two digits and stays 5.
      if (digits == 1) reading.hundredths *= 10;
    }
  }
  // Text left over is refused here: "00:00:00.123" stops after "12" with the 3 unread. The ranges
  // are checked here too, since two digits can reach 99.
  if (position != text.size() || reading.hours > 23 || reading.minutes > 59 || reading.seconds > 59) throw wrong;
  return reading;
}

// The sum of the bounds times 1800 is the middle of the slot in seconds. Tip 5 has its first slot
// from 1.0 to 1.25, so 2.25 * 1800 = 4050 seconds, which is 01:07:30.
platform::ClockReading reading_for_tip(int tip) {
  for (const ScheduleSlot& slot : schedule) {
    if (tip_of_slot(slot) != tip) continue;
    // Halfway through the tip's first slot, clear of both bounds.
    long seconds = std::lround(static_cast<double>(slot.lower_bound + slot.upper_bound) * 1800.0);
    platform::ClockReading reading;
    reading.hours = static_cast<int>(seconds / 3600);
    reading.minutes = static_cast<int>(seconds / 60 % 60);
    reading.seconds = static_cast<int>(seconds % 60);
    return reading;
  }
  // The --tip option cannot ask for a number outside the range, as tip_number has refused it
  // before; this meets other callers.
  throw std::out_of_range("no tip " + std::to_string(tip) + " in the schedule");
}
