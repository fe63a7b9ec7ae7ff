// The console both programs write to: 25 rows of 80 columns, a text area of
// rows 1 to 24, the 16 colours of the PC text palette, and a teletype
// position of its own for the messages written in plain teletype fashion.
#pragma once

#include <string_view>

struct Console {
  bool to_terminal = false;      // standard output is a terminal
  bool position_known = false;   // the cursor's place is known
  bool used = false;             // a console operation has run
  int row = 1, column = 1;       // cursor of the console operations
  int teletype_row = 1, teletype_column = 1;  // column 81: wrap pending
  int foreground = 7, background = 0;
};

// Takes over the console as it stands; called once at program start.
void console_start();
const Console& console_state();

// Raise RunTimeError 5 for values out of range.
void console_clear();
void console_color(int foreground, int background);
void console_locate(int row, int column);
void console_print_line(std::string_view text);

// Text at the teletype position; "\r" and "\n" act as on a terminal.
void teletype_write(std::string_view text);
inline void teletype_line_end() { teletype_write("\r\n"); }

// Puts the terminal back as found: cursor shown at the cursor position,
// attributes reset. Only what the program changed is put back.
void console_release();
