// Standard output of the sagelet command. Every write is checked, so that a
// report that never reached its file (a full disk, a closed descriptor)
// fails the run instead of passing for a clean one.
#pragma once

#include <string_view>

void print(std::string_view text);

// Before a message on standard error or another program's output, so that
// they come in order.
void flush_output();

// The command's last step: its status, or 1 with the reason on standard
// error when any of its output was lost.
int finish_output(int status);
