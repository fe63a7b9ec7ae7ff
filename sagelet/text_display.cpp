/*
 * Turns board text and file names into what a report can print or a shell can read. Board text is
 * converted from code page 437 first, while names are walked as UTF-8; both send control bytes
 * through append_hex. shown_name and utf8_text rely on utf8_sequence_length to judge multi-byte
 * characters. shell_path goes through shell_word, which quotes what shown_name returns.
 */
#include "sagelet/text_display.h"

#include <algorithm>

#include "sagelet/code_page.h"

namespace sagelet {

namespace {

void append_hex(std::string& shown, unsigned char byte) {
  static const char digits[] = "0123456789ABCDEF";
  shown += "\\x";
  shown += digits[byte >> 4];
  shown += digits[byte & 0xF];
}

}  // namespace

std::string shown_text(std::string_view bytes) {
  std::string shown;
  // UTF-8 puts no byte below 0x80 inside a character, so controls can be
  // picked out after the conversion.
  for (char c : cp437_to_utf8(bytes)) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      append_hex(shown, byte);
    else
      shown += c;
  }
  return shown;
}

std::string in_quotes(std::string_view bytes) {
  std::string quoted(1, '"');
  quoted += shown_text(bytes);
  quoted += '"';
  return quoted;
}

std::string shown_name(std::string_view name) {
  std::string shown;
  for (std::size_t i = 0; i < name.size();) {
    auto byte = static_cast<unsigned char>(name[i]);
    std::size_t length = byte < 0x80 ? 1 : utf8_sequence_length(name, i);
    // C1 controls (U+0080 to U+009F) act on terminals too.
    bool control =
        byte < 0x20 || byte == 0x7F || (byte == 0xC2 && length == 2 && static_cast<unsigned char>(name[i + 1]) < 0xA0);
    // A length of 0 marks a byte that starts no character; stepping one byte keeps the loop
    // moving, so E2 followed by "(" shows as \xE2(.
    std::size_t step = length ? length : 1;
    // A C1 control is a valid character but still goes out byte by byte: C2 9B becomes \xC2\x9B.
    if (length && !control)
      shown += name.substr(i, step);
    else
      for (std::size_t k = i; k < i + step; ++k) append_hex(shown, static_cast<unsigned char>(name[k]));
    i += step;
  }
  return shown;
}

std::string name_in_quotes(std::string_view name) { return '"' + shown_name(name) + '"'; }

// i must lie inside text. An ASCII byte gives 0 as well, so callers test for it first.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  // Some second bytes are in range yet wrong: after E0 or F0 a low one spells an overlong form,
  // after ED a high one a surrogate, after F4 one past U+10FFFF.
  unsigned char second = byte(i + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

std::optional<std::string_view> utf8_text(std::string_view text) {
  std::optional<std::string_view> first;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = utf8_sequence_length(text, i);
    // One bad byte rules out the whole line; pure ASCII also ends as nullopt, since first is never
    // set.
    if (length == 0) return std::nullopt;
    if (!first) first = text.substr(i, length);
    i += length;
  }
  return first;
}

std::string shell_word(std::string_view word) {
  std::string shown = shown_name(word);
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("+,-./:=@%_~").find(c) != std::string_view::npos;
  };
#ifdef _WIN32
  // cmd takes a word of these as it stands; '%' stays special even in quotes.
  if (!shown.empty() && std::all_of(shown.begin(), shown.end(), [&](char c) { return plain(c) && c != '%'; }))
    return shown;
  return '"' + shown + '"';
#else
  // An empty word needs its quotes or it would vanish from the command, and a leading '~' would
  // expand to a home directory.
  if (!shown.empty() && shown[0] != '~' && std::all_of(shown.begin(), shown.end(), plain)) return shown;
  std::string quoted = "'";
  for (char c : shown) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

std::string shell_path(std::string_view path) {
  // Quotes would not help here: a command sees '-x' as -x, an option.
  std::string word(path.starts_with('-') ? "./" : "");
  word += path;
  return shell_word(word);
}

}  // namespace sagelet
