// Standard output of the sagelet command. Every write is checked, so that a
// report that never reached its file (a full disk, a closed descriptor)
// fails the run instead of passing for a clean one.
#pragma once

#include <string_view>

namespace sagelet {

// Writes the text to standard output; a failure is kept for finish_output.
void print(std::string_view text);

// Flushes standard output before a message on standard error or another
// program's output, so that they come in order.
void flush_output();

// Ends the command's output, its last step: returns its status, or 1 with
// the reason on standard error when any of its output was lost.
int finish_output(int status);

// Whether a report is wanted in colour: unless NO_COLOR is set to something
// (no-color.org).
bool colour_wanted();

}  // namespace sagelet
