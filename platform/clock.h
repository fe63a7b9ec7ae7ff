// The local time of day, as the clock of the machine gives it.
#pragma once

namespace platform {

struct ClockReading {
  int hours = 0;       // 0 to 23
  int minutes = 0;     // 0 to 59
  int seconds = 0;     // 0 to 59
  int hundredths = 0;  // 0 to 99
};

// Reads the clock once; cannot fail.
ClockReading read_clock();

}  // namespace platform
