// The timer of one board, set up and taken down in one step each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "sagelet/board_access.h"
#include "sagelet/board_place.h"
#include "sagelet/findings.h"
#include "tipengine/tip_config.h"

namespace sagelet {

// The board directory as the system that runs the timer names it: absolute,
// without "." or "..". Raises UsageError for command when it cannot be one.
std::string system_board_path(const BoardPlace& place, const std::string& command);

// The drop-in that runs the board's pair as user and group, free to write
// in the directories named.
std::string drop_in_text(const platform::Account& user, const platform::Account& group,
                         const std::vector<std::string>& writable);

// The drop-in the board at path (from /) is enabled by, named by its
// timer's instance.
std::string drop_in_of(const std::string& board);

// The text of that drop-in, as root reads it; nullopt when the board is not
// enabled (or no systemd is here). Raises std::runtime_error when it cannot
// be read.
std::optional<std::string> enabled_drop_in(const std::string& board);

// Whether the board is enabled: its drop-in is there, which anyone may see.
bool board_enabled(const std::string& board);

// Compares the drop-in file as written with what enable would write for the
// board in the current directory now, config being its sagelet.cfg: an
// error for each screen directory the sandbox may not write, else a warning
// where it differs; none where it is the same.
std::vector<Finding> drop_in_findings(const std::string& board, const std::string& file, const std::string& written,
                                      const TipConfig& config);

// After sagelet.cfg changed, as root: enables the board again, as the user
// its drop-in names, when that drop-in no longer fits it. Reports as enable
// does; the exit status, 0 when it is not enabled or still fits.
int enable_again(const OpenBoard& board);

// Check the board with the rights the pair will have (on this system), write
// its drop-in from what that check read, enable (and on this system start)
// its timer. Reports on standard output and standard error; the exit status.
int enable_timer(const BoardPlace& place);
// Stop and disable the timer and remove the drop-in.
int disable_timer(const BoardPlace& place);

}  // namespace sagelet
