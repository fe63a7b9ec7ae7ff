#include "tipengine/schedule.h"

namespace {

// 23.99 in single precision: the last slot ends at 23:59:24.
constexpr float last_upper_bound = 23.99f;

constexpr std::array<ScheduleSlot, schedule_slot_count> make_schedule() {
  std::array<ScheduleSlot, schedule_slot_count> slots{};
  for (int s = 0; s < schedule_slot_count; ++s) {
    int tip = s % 12;
    slots[static_cast<std::size_t>(s)] = {
        s,
        static_cast<float>(s) / 4.0f,
        s == schedule_slot_count - 1 ? last_upper_bound : static_cast<float>(s + 1) / 4.0f,
        {3 * tip + 1, 3 * tip + 2, 3 * tip + 3},
    };
  }
  return slots;
}

}  // namespace

constexpr std::array<ScheduleSlot, schedule_slot_count> schedule = make_schedule();

float hour_for_reading(const platform::ClockReading& reading) {
  long hundredths = ((reading.hours * 60L + reading.minutes) * 60L + reading.seconds) * 100L + reading.hundredths;
  float seconds = static_cast<float>(static_cast<double>(hundredths) / 100.0);
  return static_cast<float>(static_cast<double>(seconds) / 3600.0);
}

float current_hour() { return hour_for_reading(platform::read_clock()); }

TipLineNumbers lines_for_hour(float hour_of_day) {
  TipLineNumbers result;
  for (const ScheduleSlot& slot : schedule) {
    if (slot.lower_bound < hour_of_day && hour_of_day < slot.upper_bound) {
      for (int n : slot.tip_lines) result.numbers[result.count++] = n;
    }
  }
  return result;
}
