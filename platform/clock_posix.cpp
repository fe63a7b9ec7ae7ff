#include "platform/clock.h"

#include <ctime>

namespace platform {

ClockReading read_clock() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  if (::localtime_r(&now.tv_sec, &local) == nullptr) return {};
  ClockReading reading;
  reading.hours = local.tm_hour;
  reading.minutes = local.tm_min;
  // A leap second shows as 60; the day has no room for it.
  reading.seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  reading.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return reading;
}

}  // namespace platform
