// Code page 437, the screens' own, and UTF-8, which the sysop's terminal
// and editor take. Each system's own converter does the work (the C
// library's iconv, or Windows' code page tables), so that a closest form is
// the one that system gives. Each raises std::runtime_error where the
// system has no such converter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sagelet {

// Converts code page 437 to UTF-8. Control bytes, ESC included, pass
// unchanged.
std::string cp437_to_utf8(std::string_view bytes);

// Converts one UTF-8 character to code page 437: its byte, or nothing when
// the code page has no such character.
std::optional<char> utf8_char_to_cp437(std::string_view character);
// Finds the converter's closest form of a character code page 437 lacks
// ("-" for an em dash); nothing when it knows none.
std::optional<std::string> cp437_closest_form(std::string_view character);

}  // namespace sagelet
