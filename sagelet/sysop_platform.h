// What the sagelet command alone needs from the operating system: names
// in the system's own form, code page 437 and its console (accounts are
// platform/accounts.h's). The
// rest it shares with the programs in platform/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace sysop {

// The tool holds file names as UTF-8 on every system, as the programs' file
// layer takes them; the standard library's paths hold them in the system's
// own form. Every change between the two goes through this pair: on POSIX
// the bytes pass unchanged, on Windows they become UTF-16 and back (a
// narrow name would go through the ANSI code page). path_of raises
// std::runtime_error "NAME: not UTF-8" where Windows can have no such name.
std::filesystem::path path_of(std::string_view name);
std::string name_of(const std::filesystem::path& path);

#ifdef _WIN32
// wmain's words after the program's name, as UTF-8.
std::vector<std::string> utf8_words(int count, wchar_t** words);
#endif

// Code page 437 as UTF-8, through the C library's converter. Control bytes,
// ESC included, pass unchanged.
std::string cp437_to_utf8(std::string_view bytes);

// One UTF-8 character as code page 437: its byte, or nothing when the code
// page has no such character.
std::optional<char> utf8_char_to_cp437(std::string_view character);
// The C library's closest form of a character code page 437 lacks ("-" for
// an em dash), or nothing when it knows none.
std::optional<std::string> cp437_closest_form(std::string_view character);

// The shell command that puts the program file into the current directory,
// for a sysop to type: a symbolic link, or on Windows a copy; in place of a
// file of that name there when replacing (Windows' copy asks first).
std::string bring_here_command(const std::string& program, bool replacing = false);

// A write past the file size limit then fails with a reason instead of
// ending the process without a word.
void ignore_file_size_signal();

// Standard output and error carry the same bytes on every system. On
// Windows they are not translated (no CR put before each LF), and a console
// shows them as UTF-8 with terminal sequences until sagelet exits.
void prepare_output();

}  // namespace sysop
