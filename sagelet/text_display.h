// Board text as the sysop's UTF-8 terminal should show it in a report.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sagelet {

// CP437 bytes as UTF-8, control bytes written as \xNN so that none acts.
std::string shown_text(std::string_view bytes);

// The same between double quotes.
std::string in_quotes(std::string_view bytes);

// A file name as a report shows it. Names are UTF-8, as the programs open
// them on Windows: its characters as they stand, control bytes (C1 ones
// too) and bytes of no UTF-8 character as \xNN.
std::string shown_name(std::string_view name);

// The same between double quotes.
std::string name_in_quotes(std::string_view name);

// Where a multi-byte UTF-8 sequence starts at i, its length; else 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// A line whose bytes above 0x7F all form UTF-8 sequences, at least one of
// them, was written as UTF-8; CP437 line art seldom is. The first sequence.
std::optional<std::string_view> utf8_text(std::string_view text);

// A word as a shell command line must hold it to give it back, as printf %q
// quotes: as it stands where it holds only letters, digits and +,-./:=@%_~
// (no '~' first), else in single quotes, each ' as '\''; on Windows, cmd's
// double quotes. Its bytes are shown as shown_name shows them, so a word
// holding control bytes is safe to print but no longer the same word.
std::string shell_word(std::string_view word);

// A path as shell_word quotes it, with "./" before a relative one that
// starts with '-', so that no command takes it for an option.
std::string shell_path(std::string_view path);

}  // namespace sagelet
