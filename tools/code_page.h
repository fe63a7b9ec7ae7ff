// Code page 437, the screens' own, as the sysop's terminal and editor take
// text: UTF-8. Each system's own converter does the work (the C library's
// iconv, or Windows' code page tables), so that a closest form is the one
// that system gives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sysop {

// Code page 437 as UTF-8. Control bytes, ESC included, pass unchanged.
// Raises std::runtime_error where the converter is missing.
std::string cp437_to_utf8(std::string_view bytes);

// One UTF-8 character as code page 437: its byte, or nothing when the code
// page has no such character.
std::optional<char> utf8_char_to_cp437(std::string_view character);
// The converter's closest form of a character code page 437 lacks ("-" for
// an em dash), or nothing when it knows none.
std::optional<std::string> cp437_closest_form(std::string_view character);

}  // namespace sysop
