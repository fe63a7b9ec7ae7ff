/*
 * Takes the local time of day from one GetLocalTime call.
 */
#include "platform/clock.h"

#include <windows.h>

namespace platform {

ClockReading read_clock() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  ClockReading reading;
  reading.hours = now.wHour;
  reading.minutes = now.wMinute;
  reading.seconds = now.wSecond > 59 ? 59 : now.wSecond;
  // Division cuts, never rounds: 999 ms gives 99, still in range.
  reading.hundredths = now.wMilliseconds / 10;
  return reading;
}

}  // namespace platform
