#pragma once

#include <cstdint>

#include "textio/run_time_error.h"

// Reports the error at the teletype position and ends the program. The
// location is the step of the flow and the checkpoint within that step.
[[noreturn]] void error_stop(const RunTimeError& error, std::uint16_t step, std::uint16_t checkpoint);
