#include "tools/text_display.h"

#include "tools/sysop_platform.h"

std::string shown_text(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string shown;
  // UTF-8 puts no byte below 0x80 inside a character, so controls can be
  // picked out after the conversion.
  for (char c : sysop::cp437_to_utf8(bytes)) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string in_quotes(std::string_view bytes) {
  std::string quoted(1, '"');
  quoted += shown_text(bytes);
  quoted += '"';
  return quoted;
}
