// Which tip belongs to which quarter hour of the day.
#pragma once

#include <array>
#include <cstddef>

#include "platform/clock.h"
#include "tipengine/tip_table.h"

struct ScheduleSlot {
  int number;         // 0 to 95, from midnight
  float lower_bound;  // hours, exclusive
  float upper_bound;  // hours, exclusive
  std::array<int, lines_per_tip> tip_lines;
};

inline constexpr int schedule_slot_count = 96;
inline constexpr float slot_hours = 0.25f;
// 23.99 in single precision: the last slot ends at 23:59:24.
inline constexpr float last_upper_bound = 23.99f;

// The tip of a slot, from 1.
constexpr int tip_of_slot(const ScheduleSlot& slot) { return tip_of_line(slot.tip_lines[0]); }

namespace schedule_detail {

// Slot s shows tip s mod 12 + 1; the tips take turns every quarter hour.
constexpr std::array<ScheduleSlot, schedule_slot_count> make_schedule() {
  std::array<ScheduleSlot, schedule_slot_count> slots{};
  for (int s = 0; s < schedule_slot_count; ++s) {
    ScheduleSlot& slot = slots[static_cast<std::size_t>(s)];
    slot.number = s;
    slot.lower_bound = static_cast<float>(s) * slot_hours;
    slot.upper_bound = s == schedule_slot_count - 1 ? last_upper_bound : static_cast<float>(s + 1) * slot_hours;
    int first = first_line_of_tip(s % tip_count + 1);
    for (int i = 0; i < lines_per_tip; ++i) slot.tip_lines[static_cast<std::size_t>(i)] = first + i;
  }
  return slots;
}

}  // namespace schedule_detail

// The slots in time order. The last one ends at 23.99 hours, not 24.
inline constexpr std::array<ScheduleSlot, schedule_slot_count> schedule = schedule_detail::make_schedule();

// The tip line numbers chosen for an hour: three, or none.
struct TipLineNumbers {
  std::array<int, lines_per_tip> numbers{};
  std::size_t count = 0;

  const int* begin() const { return numbers.data(); }
  const int* end() const { return numbers.data() + count; }
  bool empty() const { return count == 0; }
};

// Hours since local midnight, in single precision, for a clock reading.
float hour_for_reading(const platform::ClockReading& reading);

// Reads the clock once.
float current_hour();

// The tip lines of the slot that holds the hour strictly inside its bounds.
TipLineNumbers lines_for_hour(float hour_of_day);
