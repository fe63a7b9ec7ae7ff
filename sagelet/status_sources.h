// Where sagelet status learns of the boards' timers and runs: systemd's
// timers, services and journal on Linux (status_systemd.cpp), the log of
// sagelet-run.cmd on Windows (status_win32.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sagelet/run_records.h"

namespace sagelet {

// The directories of the boards whose timers are enabled on this system,
// in order; nullopt with the reason in why when they cannot be read.
std::optional<std::vector<std::string>> enabled_boards(std::string& why);

// What the system keeps of each board's timer and last run, one for each
// board, with the cause of each failed run that it can read.
std::vector<RunFacts> run_facts(const std::vector<std::string>& boards);

}  // namespace sagelet
