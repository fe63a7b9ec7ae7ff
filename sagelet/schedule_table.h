// When each tip is shown, as the engine's schedule has it.
#pragma once

#include <string>

#include "tipengine/tip_table.h"

namespace sagelet {

// Hours since midnight as HH:MM, or HH:MM:SS, to the nearest second.
std::string clock_time(float hours, bool with_seconds);

// The twelve tips with the starts of their quarter hours and, given the
// tips, the first line of each.
std::string schedule_table(const TipTable* tips);

}  // namespace sagelet
