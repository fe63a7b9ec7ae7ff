// The clock of a program under test, frozen by libfaketime: FAKETIME set to
// a date without '@' stands still. POSIX: clock_posix.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// 00:06 on a winter day: the worked example, tip 1.
inline constexpr std::string_view worked_example_time = "2026-12-22 00:06:00";

// The environment settings that run a program with its clock standing
// still at the time ("YYYY-MM-DD hh:mm:ss"), in UTC. Throws MissingTool
// without libfaketime.
std::vector<std::string> frozen_clock_environment(std::string_view time);

// The same at that time of day ("hh:mm:ss") on a day in March.
std::vector<std::string> frozen_clock(std::string_view time_of_day);

// A NUL-separated environment without the variable that libfaketime adds
// to the process it is loaded into (FAKETIME_SHARED).
std::string without_faketime_state(std::string_view environment);

// libfaketime gives each process it starts shared memory of its own and
// removes it at exit; a process that replaced itself by another program
// leaves it behind, to be removed by whoever waited for it.
void remove_faketime_state(int pid);

}  // namespace testsupport
