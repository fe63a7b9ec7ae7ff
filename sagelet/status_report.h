// What sagelet status knows of a board, and how it says it: a block for
// the sysop, one JSON object for a monitoring script, and whether the board
// is well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sagelet {

// The last run of a board's pair, as its timer's service or log keeps it.
struct LastRun {
  std::optional<std::int64_t> at;  // seconds since 1970, when known
  std::string at_text;             // the time as the log wrote it, where it is text (Windows)
  std::string result;              // systemd's: success, exit-code, signal, timeout, ...; "" from a log
  int status = 0;                  // the exit status, or the signal's number
  std::string cause;               // the first finding of the check after a failed run; "" when none
};

// A screen file that sagelet.cfg names.
struct ScreenState {
  std::string path;                     // absolute
  bool present = false;                 // a regular file we could read
  std::string problem;                  // why it is not: "missing", "cannot be read: ..."
  std::optional<std::int64_t> changed;  // its time of last change, seconds since 1970
  bool current = false;                 // holds what the last quarter hour's run should have written
};

struct BoardStatus {
  std::string board;                    // the board directory, absolute
  std::string runs_as;                  // "bbs:bbs"; "" when no drop-in names a user
  bool enabled = false;                 // its timer is enabled
  bool named = false;                   // the sysop named it (else found by its timer)
  std::optional<std::int64_t> next;     // the timer's next run
  std::optional<LastRun> last_run;      // none: no run is known
  std::string problem;                  // why the board could not be read, "" when it was
  std::vector<ScreenState> screens;     // plain, then ANSI; none when sagelet.cfg could not be read
  std::optional<int> errors, warnings;  // the check's summary; none when it did not run
  std::vector<std::string> unread;      // what could not be read, and why ("the journal: ...")
  bool units_read = true;               // false: runs_as and last_run are not known
};

// How a run ended, by name: "0", "53 (file not found: sagelet.dat)",
// "killed by signal 9", "timed out". The file comes from the cause.
std::string run_ending(const LastRun& run);

// Whether the board is well: its last run ended 0 and its screens are
// current, or it is not enabled, was named and could be read.
bool board_is_well(const BoardStatus& board);

// The block for the sysop, with times in local time and ages from now.
std::string status_block(const BoardStatus& board, std::int64_t now);

// The board as one line of JSON, with the keys sagelet(1) lists.
std::string status_json(const BoardStatus& board, std::int64_t now);

// "2 boards: 1 well, 1 not (/srv/bbs/tips)."
std::string status_summary(const std::vector<BoardStatus>& boards);

// A moment as "2027-01-02 09:45:30" in local time.
std::string local_time(std::int64_t at);

}  // namespace sagelet
