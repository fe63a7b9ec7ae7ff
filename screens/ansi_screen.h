// The tip screen for callers whose terminals understand ANSI sequences.
#pragma once

#include "textio/line_sink.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

// Writes the screen's lines to the sink.
void write_ansi_screen(const LineSink& write_line, const TipConfig& config, const TipTable& tips, float hour_of_day);

// Writes the whole file at config.ansi_screen_path and closes it.
void write_ansi_screen(const TipConfig& config, const TipTable& tips, float hour_of_day);
