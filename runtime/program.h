// What every program of the pair does at its start, at its checkpoints and
// at its end.
#pragma once

#include <cstdint>

// Takes over the console, the keyboard, the break key and the signals that
// end or stop a run; keeps the arguments for a hand-off. Called first in main.
void start_program(int argc, char** argv);

// Acts on a pending break request: "*Break*", then end_program(true,
// exit_after_break).
// Runs before every console text, file step, clock reading and end.
void break_check();

// How many break checks have run: the place of a step within the program.
std::uint16_t checkpoint_count();
void reset_checkpoint_count();

// Exit statuses besides an error's own number, which is below 126 for
// every error and so never taken for a shell's own statuses.
inline constexpr int exit_normal = 0;
inline constexpr int exit_after_break = 130;  // as shells report an interrupted program

// Closes every open file, waits for a key after an error when a person is
// at the terminal, puts the terminal back and ends with the exit status.
[[noreturn]] void end_program(bool after_error, int exit_status);

// Puts back what the program took over (input modes, cursor and
// attributes) without ending; for the end and for the hand-off. The signal
// handlers need nothing: exec resets them, and exit ends them.
void release_program();
