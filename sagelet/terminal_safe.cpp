/*
 * Copies a board's bytes and rewrites its controls. At each position a whole screen sequence is
 * tried first, then CR LF, then a single control byte, so an unfinished or foreign sequence falls
 * through and shows its ESC as "^[".
 */
#include "sagelet/terminal_safe.h"

namespace sagelet {

namespace {

constexpr char escape = 0x1B;
constexpr std::string_view screen_finals = "mHfABCDJK";

// The length of the screen sequence at i, or 0 when none starts there.
std::size_t screen_sequence_length(std::string_view bytes, std::size_t i) {
  if (bytes[i] != escape || i + 1 >= bytes.size() || bytes[i + 1] != '[') return 0;
  std::size_t k = i + 2;
  while (k < bytes.size() && ((bytes[k] >= '0' && bytes[k] <= '9') || bytes[k] == ';')) ++k;
  if (k == bytes.size() || screen_finals.find(bytes[k]) == std::string_view::npos) return 0;
  return k + 1 - i;
}

}  // namespace

std::string terminal_safe(std::string_view bytes, bool screen_sequences) {
  std::string safe;
  safe.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (std::size_t length = screen_sequences ? screen_sequence_length(bytes, i) : 0) {
      safe.append(bytes.substr(i, length));
      // The loop's own ++i steps over the sequence's last byte.
      i += length - 1;
    } else if (bytes.substr(i, 2) == "\r\n") {
      safe += "\r\n";
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      safe += '^';
      // Flipping this bit gives the caret's partner: 0x1B becomes '[', 0x7F becomes '?'.
      safe += static_cast<char>(byte ^ 0x40);
    } else {
      safe += bytes[i];
    }
  }
  return safe;
}

}  // namespace sagelet
