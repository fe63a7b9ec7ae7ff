// What the sagelet command needs from the operating system beyond the
// programs' own platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sysop {

// Code page 437 as UTF-8, through the C library's converter. Control bytes,
// ESC included, pass unchanged.
std::string cp437_to_utf8(std::string_view bytes);

// A new empty file of our own in the temporary directory.
std::string make_temp_file();

// The error number that opening the path for output would raise (0 when it
// would open), found without creating, emptying or touching the file.
std::uint16_t output_open_error(const std::string& path);

// The directory this program was started from, or "" when unknown.
std::string own_directory();

}  // namespace sysop
