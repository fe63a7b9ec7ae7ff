#include "tipengine/schedule.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr long readings_per_day = 24L * 60 * 60 * 100;
constexpr long readings_per_quarter = 15L * 60 * 100;
constexpr long last_slot_end = (23L * 3600 + 59 * 60 + 24) * 100;  // 23:59:24.00
constexpr std::uint32_t bits_of_23_99 = 0x41BFEB85;

// Splits a count of hundredths since midnight into clock fields, undoing the sum in
// hour_for_reading: 90,001 becomes 0:15:00.01.
platform::ClockReading reading_at(long hundredths) {
  platform::ClockReading reading;
  reading.hours = static_cast<int>(hundredths / 360'000);
  reading.minutes = static_cast<int>(hundredths / 6'000 % 60);
  reading.seconds = static_cast<int>(hundredths / 100 % 60);
  reading.hundredths = static_cast<int>(hundredths % 100);
  return reading;
}

std::vector<int> as_vector(const TipLineNumbers& lines) { return {lines.begin(), lines.end()}; }

std::vector<int> tip_of_slot(long slot) {
  int first = 3 * static_cast<int>(slot % 12) + 1;
  return {first, first + 1, first + 2};
}

// The schedule without its table: nothing on a bound, at or past 23.99, at
// or below 0, or for NaN; else the slot floor(4h).
int closed_form_first_line(float h) {
  // Negated so that NaN, for which h > 0 is false, returns here too and never reaches the cast to
  // int.
  if (!(h > 0.0f) || h >= std::bit_cast<float>(bits_of_23_99)) return 0;
  float quarters = 4.0f * h;  // exact
  if (std::floor(quarters) == quarters) return 0;
  return 3 * (static_cast<int>(std::floor(quarters)) % 12) + 1;
}

// Every reading of the day, against the closed form and against the quarter
// hour that the reading itself names, counted in whole hundredths.
TEST(ScheduleTest, EveryClockReadingOfTheDaySelectsTheTipOfItsQuarterHour) {
  long selecting_nothing = 0;
  int faults = 0;
  float previous = -1.0f;
  for (long c = 0; c < readings_per_day; ++c) {
    float h = hour_for_reading(reading_at(c));
    TipLineNumbers lines = lines_for_hour(h);

    int by_closed_form = closed_form_first_line(h);
    bool on_a_bound = c % readings_per_quarter == 0;
    int by_clock = on_a_bound || c >= last_slot_end ? 0 : 3 * static_cast<int>(c / readings_per_quarter % 12) + 1;
    // A count other than 3 leaves first at 0; well_formed then tells a true empty result from a
    // wrong count.
    int first = lines.count == 3 ? lines.numbers[0] : 0;
    bool well_formed =
        lines.count == 0 || (lines.count == 3 && lines.numbers[1] == first + 1 && lines.numbers[2] == first + 2);
    if (lines.count == 0) ++selecting_nothing;

    // The hour comparisons are negated so that a NaN hour counts as a fault; the hour may repeat
    // from one reading to the next but not fall.
    if (!well_formed || first != by_closed_form || first != by_clock || !(h >= previous) || !(h < 24.0f)) {
      // Each fault is counted but at most ten are printed, since one wrong rule could fail
      // millions of readings.
      if (++faults <= 10) {
        ADD_FAILURE() << "reading " << c << " (" << reading_at(c).hours << ":" << reading_at(c).minutes << ":"
                      << reading_at(c).seconds << "." << reading_at(c).hundredths << "): hour " << h << " gives "
                      << lines.count << " lines from " << first << ", closed form " << by_closed_form
                      << ", quarter hour " << by_clock << ", previous hour " << previous;
      }
    }
    previous = h;
  }
  EXPECT_EQ(faults, 0);
  // The 96 quarter-hour starts from 0:00 to 23:45, plus the 36 seconds from 23:59:24.00 to
  // midnight at 100 readings each.
  EXPECT_EQ(selecting_nothing, 96 + 3'600);
}

TEST(ScheduleTest, NamedReadings) {
  struct Case {
    int hours, minutes, seconds, hundredths;
    std::optional<std::uint32_t> hour_bits;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {0, 0, 0, 0, std::bit_cast<std::uint32_t>(0.0f), {}},
      {0, 0, 0, 1, std::nullopt, {1, 2, 3}},
      {0, 6, 0, 0, std::bit_cast<std::uint32_t>(0.1f), {1, 2, 3}},
      {0, 14, 59, 99, std::nullopt, {1, 2, 3}},
      {0, 15, 0, 0, std::bit_cast<std::uint32_t>(0.25f), {}},
      {0, 15, 0, 1, std::nullopt, {4, 5, 6}},
      {2, 59, 59, 99, std::nullopt, {34, 35, 36}},
      {3, 0, 0, 0, std::bit_cast<std::uint32_t>(3.0f), {}},
      {3, 0, 0, 1, std::nullopt, {1, 2, 3}},
      {12, 0, 0, 50, std::nullopt, {1, 2, 3}},
      {23, 45, 0, 0, std::bit_cast<std::uint32_t>(23.75f), {}},
      {23, 45, 0, 1, std::nullopt, {34, 35, 36}},
      {23, 59, 23, 99, std::nullopt, {34, 35, 36}},
      {23, 59, 24, 0, bits_of_23_99, {}},
      {23, 59, 59, 99, std::bit_cast<std::uint32_t>(23.999998092651367f), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hours << ":" << c.minutes << ":" << c.seconds << "." << c.hundredths);
    float h = hour_for_reading({c.hours, c.minutes, c.seconds, c.hundredths});
    if (c.hour_bits) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(h), *c.hour_bits) << h;
    }
    EXPECT_EQ(as_vector(lines_for_hour(h)), c.lines);
  }
}

TEST(ScheduleTest, AnyValueSelectsItsSlotOrNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float last_bound = std::bit_cast<float>(bits_of_23_99);
  struct Case {
    float hour;
    std::vector<int> lines;
  };
  // The nextafter values are the closest floats on either side of a bound: just under 0.25 is
  // still slot 0, just over it is slot 1, and only 0.25 itself selects nothing.
  const Case cases[] = {
      {24.0f, {}},
      {24.5f, {}},
      {1e30f, {}},
      {std::numeric_limits<float>::max(), {}},
      {inf, {}},
      {-inf, {}},
      {nan, {}},
      {-nan, {}},
      {-0.0f, {}},
      {-1.0f, {}},
      {-std::numeric_limits<float>::denorm_min(), {}},
      {-23.5f, {}},
      {std::numeric_limits<float>::denorm_min(), {1, 2, 3}},
      {std::nextafter(0.25f, 0.0f), {1, 2, 3}},
      {std::nextafter(0.25f, 1.0f), {4, 5, 6}},
      {std::nextafter(last_bound, 0.0f), {34, 35, 36}},
      {std::nextafter(last_bound, 24.0f), {}},
      {23.995f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    EXPECT_EQ(as_vector(lines_for_hour(c.hour)), c.lines);
  }
}

TEST(ScheduleTest, TableHoldsTheQuarterHoursOfTheDay) {
  ASSERT_EQ(schedule.size(), 96u);
  for (int s = 0; s < schedule_slot_count; ++s) {
    SCOPED_TRACE(s);
    const ScheduleSlot& slot = schedule[static_cast<std::size_t>(s)];
    EXPECT_EQ(slot.number, s);
    EXPECT_EQ(slot.lower_bound, static_cast<float>(s) * 0.25f);
    if (s < schedule_slot_count - 1) {
      EXPECT_EQ(slot.upper_bound, static_cast<float>(s + 1) * 0.25f);
      // Neighbours share the same float as their bound, so the exclusive comparisons leave out
      // that one value and no wider gap.
      EXPECT_EQ(schedule[static_cast<std::size_t>(s + 1)].lower_bound, slot.upper_bound);
    } else {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(slot.upper_bound), bits_of_23_99);
    }
    std::vector<int> lines(slot.tip_lines.begin(), slot.tip_lines.end());
    EXPECT_EQ(lines, tip_of_slot(s));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(line_within_tip(slot.tip_lines[static_cast<std::size_t>(i)]), i);
  }
}

// Nothing timed: the hour taken lies between two readings around it.
TEST(ScheduleTest, CurrentHourComesFromTheClock) {
  platform::ClockReading before = platform::read_clock();
  float hour = current_hour();
  platform::ClockReading after = platform::read_clock();
  for (const platform::ClockReading& reading : {before, after}) {
    EXPECT_GE(reading.hours, 0);
    EXPECT_LE(reading.hours, 23);
    EXPECT_GE(reading.minutes, 0);
    EXPECT_LE(reading.minutes, 59);
    EXPECT_GE(reading.seconds, 0);
    EXPECT_LE(reading.seconds, 59);
    EXPECT_GE(reading.hundredths, 0);
    EXPECT_LE(reading.hundredths, 99);
  }
  float first = hour_for_reading(before);
  float last = hour_for_reading(after);
  EXPECT_GE(hour, 0.0f);
  EXPECT_LT(hour, 24.0f);
  // If midnight passes between the readings, first may be 23.9999 and last 0.0001; the hour then
  // belongs to either end, so one comparison is enough.
  if (first <= last) {
    EXPECT_GE(hour, first);
    EXPECT_LE(hour, last);
  } else {  // midnight passed, or the local clock was set back
    EXPECT_TRUE(hour >= first || hour <= last) << first << " " << hour << " " << last;
  }
}

}  // namespace
