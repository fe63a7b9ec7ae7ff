/*
 * Turns a clock reading into a single-precision hour and looks that hour up in the constant slot
 * table.
 */
#include "tipengine/schedule.h"

float hour_for_reading(const platform::ClockReading& reading) {
  long hundredths = ((reading.hours * 60L + reading.minutes) * 60L + reading.seconds) * 100L + reading.hundredths;
  float seconds = static_cast<float>(static_cast<double>(hundredths) / 100.0);
  return static_cast<float>(static_cast<double>(seconds) / 3600.0);
}

float current_hour() { return hour_for_reading(platform::read_clock()); }

TipLineNumbers lines_for_hour(float hour_of_day) {
  TipLineNumbers result;
  for (const ScheduleSlot& slot : schedule) {
    // Slots never overlap, so at most one matches and numbers cannot overflow; NaN matches none.
    if (slot.lower_bound < hour_of_day && hour_of_day < slot.upper_bound) {
      for (int n : slot.tip_lines) result.numbers[result.count++] = n;
    }
  }
  return result;
}
