// What of a board's bytes may reach the sysop's terminal.
#include "sagelet/terminal_safe.h"

#include <gtest/gtest.h>

namespace sagelet {

namespace {

TEST(TerminalSafe, OnlyTheScreenSequencesPass) {
  struct Case {
    std::string_view bytes;
    std::string_view ansi;   // with the screen's sequences passing
    std::string_view plain;  // every control shown
  };
  const Case cases[] = {
      {"\x1b[0;1;33mA\x1b[8H\x1b[2J\x1b[1C\x1b[K\x1b[3;4f\x1b[A\x1b[B\x1b[D\r\n",
       "\x1b[0;1;33mA\x1b[8H\x1b[2J\x1b[1C\x1b[K\x1b[3;4f\x1b[A\x1b[B\x1b[D\r\n",
       "^[[0;1;33mA^[[8H^[[2J^[[1C^[[K^[[3;4f^[[A^[[B^[[D\r\n"},
      // A title, the clipboard, a device control string, APC and PM.
      {"\x1b]2;owned\x07", "^[]2;owned^G", "^[]2;owned^G"},
      {"\x1b]52;c;cm0gLXJm\x1b\\", "^[]52;c;cm0gLXJm^[\\", "^[]52;c;cm0gLXJm^[\\"},
      {"\x1bP+q544e\x1b\\ \x1b_x\x1b\\ \x1b^y\x1b\\", "^[P+q544e^[\\ ^[_x^[\\ ^[^y^[\\",
       "^[P+q544e^[\\ ^[_x^[\\ ^[^y^[\\"},
      // CSI that sets modes, reports or keys, even when it ends in m.
      {"\x1b[?1049h\x1b[6n\x1b[>4;2m\x1b[?5m\x1b[1 q", "^[[?1049h^[[6n^[[>4;2m^[[?5m^[[1 q",
       "^[[?1049h^[[6n^[[>4;2m^[[?5m^[[1 q"},
      // Only CR LF ends a line.
      {"a\nb\rc\r\n\n\r", "a^Jb^Mc\r\n^J^M", "a^Jb^Mc\r\n^J^M"},
      // Unfinished at the end, and a lone ESC.
      {"x\x1b[12", "x^[[12", "x^[[12"},
      {"\x1b"
       "c",
       "^[c", "^[c"},
      {std::string_view("\0\a\b\t\x0b\x0c\x0e\x1a\x1f\x7f", 10), "^@^G^H^I^K^L^N^Z^_^?", "^@^G^H^I^K^L^N^Z^_^?"},
      // Code page 437's upper half is text.
      {"\x80\x9b\xcd\xff", "\x80\x9b\xcd\xff", "\x80\x9b\xcd\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ansi);
    EXPECT_EQ(terminal_safe(c.bytes, true), c.ansi);
    EXPECT_EQ(terminal_safe(c.bytes, false), c.plain);
  }
}

}  // namespace

}  // namespace sagelet
