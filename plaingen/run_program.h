#pragma once

#include <string_view>

// Replaces this program by the named one from the current directory
// (upper-cased, ".EXE" added when it has no extension). Returns only by
// raising RunTimeError while this program is still whole; a failure after
// it has let go ends the process with status 8 or 255.
void run_program(std::string_view name);
