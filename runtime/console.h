// The console both programs write to: 25 rows of 80 columns, a text area of
// rows 1 to 24, the 16 colours of the PC text palette, and a teletype
// position of its own for the messages written in plain teletype fashion.
#pragma once

#include <string_view>

// Takes over the console as it stands; called once at program start.
void console_start();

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
