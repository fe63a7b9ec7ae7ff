// The timer of one board, set up and taken down in one step each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/sysop_platform.h"

struct TimerRequest {
  std::string board;                // the board directory as given
  std::string root;                 // "" for this system, else an image's root
  std::optional<std::string> user;  // whom to run as, instead of the owner
};

// The board directory as the system that runs the timer names it: absolute,
// without "." or "..". Raises UsageError when it cannot be one.
std::string system_board_path(const TimerRequest& request);

// The drop-in that runs the board's pair as user and group, free to write
// in the directories named.
std::string drop_in_text(const sysop::Account& user, const sysop::Account& group, const std::vector<std::string>& writable);

// Check the board, write its drop-in, enable (and on this system start) its
// timer. Reports on standard output and standard error; the exit status.
int enable_timer(const TimerRequest& request);
// Stop and disable the timer and remove the drop-in.
int disable_timer(const TimerRequest& request);
