// The clock of a program under test, frozen by libfaketime: FAKETIME set to
// a date without '@' stands still. POSIX: frozen_clock_posix.cpp.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// 00:06 on a winter day: the worked example, tip 1.
inline constexpr std::string_view worked_example_time = "2026-12-22 00:06:00";

// Gives the environment settings that run a program with its clock standing
// still at the time ("YYYY-MM-DD hh:mm:ss"), in UTC. Throws MissingTool
// without libfaketime.
std::vector<std::string> frozen_clock_environment(std::string_view time);

// Gives the same at that time of day ("hh:mm:ss") on a day in March.
std::vector<std::string> frozen_clock(std::string_view time_of_day);

// Gives the NUL-separated environment without the variable that libfaketime adds
// to the process it is loaded into (FAKETIME_SHARED).
std::string without_faketime_state(std::string_view environment);

// libfaketime keeps the state of each process it is loaded into in
// /dev/shm, named by the process's number, and removes it at exit; a
// process that replaced itself by another program, or was killed, leaves
// it behind. A runner removes what its own run left and nothing else:
// state made before the run began is an earlier process's of the same
// number, perhaps another suite's or another user's. Nothing here reports
// or fails, so that what else runs on the machine never fails a test.
using StateTime = std::chrono::nanoseconds;  // since the epoch, as /dev/shm stamps its files

// Takes the moment a run begins, before its process starts.
StateTime faketime_state_now();

// Removes the state the process left in /dev/shm since the run began.
void remove_faketime_state(int pid, StateTime run_began);

}  // namespace testsupport
