// Which tip belongs to which quarter hour of the day.
#pragma once

#include <array>
#include <cstddef>

#include "platform/clock.h"

struct ScheduleSlot {
  int number;         // 0 to 95, from midnight
  float lower_bound;  // hours, exclusive
  float upper_bound;  // hours, exclusive
  std::array<int, 3> tip_lines;
};

inline constexpr int schedule_slot_count = 96;

// The slots in time order. The last one ends at 23.99 hours, not 24.
extern const std::array<ScheduleSlot, schedule_slot_count> schedule;

// The tip line numbers chosen for an hour: three, or none.
struct TipLineNumbers {
  std::array<int, 3> numbers{};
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

// Which line of its tip a line number is: 0 first, 1 second, 2 third.
inline int line_within_tip(int n) { return (n - 1) % 3; }
