// Where a run writes: the directories a screen goes into, those of the
// system's that the timer never opens for writing, and why a user may not
// write there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

#ifndef _WIN32
// Gives the name of the user, from the system's accounts or with a root
// other than "" the image's: "bbs", or "user 1001" for a number no account
// has.
std::string user_name(const std::string& root, std::uint32_t id);
#endif
