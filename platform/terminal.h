// The terminal behind standard input and standard output: what it is, its
// input modes, the cursor report and single key presses.
#pragma once

#include <cstddef>

namespace platform {

// Input from a terminal the program may use: on POSIX one whose foreground
// process group is ours.
bool input_is_terminal();
bool output_is_terminal();

// Writes all bytes to standard output in one call where the system allows.
void write_output(const char* bytes, std::size_t size);

// Keys typed while a program runs must not show, and a key press must reach
// the program without a line end; the interrupt key stays an interrupt.
void enter_program_input_mode();
// Puts back the input modes found by enter_program_input_mode.
void restore_input_mode();

// Tells whether the program has hidden the cursor and set colours of its
// own, which giving the terminal back must undo.
void set_terminal_drawn(bool program_drew);

// For signal handlers, so async-signal-safe, with SIGTTOU held back. Gives
// back the input modes found by enter_program_input_mode and, where the
// program drew, shows the cursor and resets the colours; after a stop,
// takes the program's modes and the hidden cursor again, unless continued
// in the background.
void give_terminal_back();
void take_terminal_again();

// Asks the terminal where its cursor stands (rows and columns from 1).
// False when no answer came within a short time.
bool query_cursor_position(int& row, int& column);

void discard_typed_ahead();
void pause_briefly();
// Waits for one key press and shows nothing; a key that sends a sequence
// of bytes counts once. The interrupt key counts as a key here.
void wait_for_key();

}  // namespace platform
