// The screens a run writes, produced by the programs' own writers.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace sagelet {

enum class ScreenForm { plain, ansi };

// The bytes of the screen file of that form, as the program that writes it
// would write them, made in memory.
std::string screen_file_bytes(ScreenForm form, const TipConfig& config, const TipTable& tips, float hour_of_day);

// HH:MM[:SS[.ff]] as a clock reading; raises UsageError for anything else.
platform::ClockReading parse_time_of_day(std::string_view text);

// A reading within the first quarter hour that shows the tip (from 1).
platform::ClockReading reading_for_tip(int tip);

}  // namespace sagelet
