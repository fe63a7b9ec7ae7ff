// The screens a run writes, produced by the programs' own writers.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

enum class ScreenForm { plain, ansi };

// Writes the screen of that form to the file at path, as the program that
// writes it would, whatever the configured path says.
void write_screen_file(ScreenForm form, const TipConfig& config, const TipTable& tips, float hour_of_day,
                       const std::string& path);

// The bytes of that screen file.
std::string screen_file_bytes(ScreenForm form, const TipConfig& config, const TipTable& tips, float hour_of_day);

// HH:MM[:SS[.ff]] as a clock reading; raises UsageError for anything else.
platform::ClockReading parse_time_of_day(std::string_view text);

// A reading within the first quarter hour that shows tip 1 to 12.
platform::ClockReading reading_for_tip(int tip);

// A file of our own that is removed when it goes out of scope.
struct TempFile {
  TempFile();
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path;
};
