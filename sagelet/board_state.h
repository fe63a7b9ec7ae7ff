// What a board's own files show of it now: whether sagelet.cfg and
// sagelet.dat can be read, whether each screen holds what the last run
// should have written, and the check's summary. sagelet status reads it in
// the board, with the rights the rule gives, and carries it back as bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "sagelet/board_place.h"
#include "sagelet/run_records.h"
#include "sagelet/status_report.h"

namespace sagelet {

struct BoardState {
  std::string problem;               // why the board could not be read, "" when it was
  std::vector<ScreenState> screens;  // plain, then ANSI
  std::optional<int> errors, warnings;
};

// The hours of the day whose screens are current at the clock reading: its
// own (what a run now writes) and that of the timer's last run, at 30
// seconds past the quarter hour, and the one before when that run may
// still be under way.
std::vector<float> current_hours(const platform::ClockReading& now);

// Reads the board in the current directory, named path, as a run reads it:
// each screen against the bytes a run at one of hours would write, by the
// writers sagelet show uses, and check_board's counts (for the pair running
// as runs_as). Never raises: what fails is the problem.
BoardState read_board_state(const BoardPlace& place, const std::string& path, const std::vector<float>& hours,
                            std::optional<std::uint32_t> runs_as);

// The state as bytes, and back; decoded raises std::runtime_error on bytes
// that are not a state, since they may come from another user's child.
std::string encoded(const BoardState& state);
BoardState decoded(std::string_view bytes);

// The board's status from what the system keeps of its runs and what its
// files show; named when the sysop named it.
BoardStatus status_of(const std::string& board, bool named, const RunFacts& facts, const BoardState& state);

}  // namespace sagelet
