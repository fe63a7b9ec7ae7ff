// The tip screen for callers whose terminals show no colour.
#pragma once

#include "textio/line_sink.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

// Writes the screen's lines to the sink.
void write_plain_screen(const LineSink& write_line, const TipConfig& config, const TipTable& tips, float hour_of_day);

// Writes the whole file at config.plain_screen_path and closes it.
void write_plain_screen(const TipConfig& config, const TipTable& tips, float hour_of_day);
