// The timer of one board, set up and taken down in one step each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "sagelet/board_place.h"

// The board directory as the system that runs the timer names it: absolute,
// without "." or "..". Raises UsageError for command when it cannot be one.
std::string system_board_path(const BoardPlace& place, const std::string& command);

// The drop-in that runs the board's pair as user and group, free to write
// in the directories named.
std::string drop_in_text(const platform::Account& user, const platform::Account& group,
                         const std::vector<std::string>& writable);

// Check the board with the rights the pair will have (on this system), write
// its drop-in from what that check read, enable (and on this system start)
// its timer. Reports on standard output and standard error; the exit status.
int enable_timer(const BoardPlace& place);
// Stop and disable the timer and remove the drop-in.
int disable_timer(const BoardPlace& place);
