// Where a run writes: the directories a screen goes into, those of the
// system's that the timer never opens for writing, and why a user may not
// write there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sagelet {

// Gives the directories a run writes the screen at path into, as the system
// (or the image below root) names them, every link followed: that of the
// path as written and, when it is a link, that of its end, where the
// programs put the new screen beside the old one. board: the board
// directory, from /.
std::vector<std::string> screen_directories(const std::string& root, const std::string& board,
                                            const std::string& screen);

// Whether the directory is "/", one of the system's own (/etc, /usr,
// /var/lib and all below them) or one that holds everyone's (/home, /srv,
// /tmp themselves): the timer never opens one for writing.
bool system_directory(const std::string& directory);

// Tells why who (a user's name, or "you") may not write the file at path:
// "bbs may not make files in "/srv/www" (owner root:root, mode rwxr-xr-x)",
// or may not write the file, or pass through a directory above it.
std::string missing_write_right(const std::string& who, const std::string& path);

// Whether we may make a new file in the directory, as a run makes a screen.
bool may_make_file_in(const std::string& directory);

// The variable of the timer's drop-in that names the directories its
// sandbox may write (those of its ReadWritePaths=), one a line: the check
// after a failed run reads them there, and the unit runs no board without it.
inline constexpr const char* sandbox_variable = "SAGELET_WRITABLE";

// Gives the directories the sandbox we run in may write, from the
// environment the drop-in gives the service; nullopt outside the sandbox.
std::optional<std::vector<std::string>> sandbox_writable();

// Whether directory (absolute) is one of writable or below one, where a
// sandbox lets it be written.
bool within(const std::vector<std::string>& writable, const std::string& directory);

// Whether the two sagelet.cfg differ in the screen paths the programs read
// from them, where an enabled board's sandbox must follow.
bool screen_paths_differ(std::string_view old_config, std::string_view new_config);

// The command that enables the board at path (from /), as a shell takes it:
// "sudo sagelet enable /srv/bbs/tips", "sudo sagelet enable '/srv/bbs/Café 2'".
std::string enable_command_for(const std::string& board);

// The line that tells the board's user, who changed where its screens go,
// that root must enable it again.
std::string enable_follows(const std::string& board);

#ifndef _WIN32
// Gives the name of the user, from the system's accounts or with a root
// other than "" the image's: "bbs", or "user 1001" for a number no account
// has.
std::string user_name(const std::string& root, std::uint32_t id);
#endif

}  // namespace sagelet
