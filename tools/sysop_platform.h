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

// The directory this program was started from, or "" when unknown.
std::string own_directory();

}  // namespace sysop
