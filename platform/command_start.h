// What the sagelet command sets up as it starts: its words as UTF-8, the
// file size signal and its standard output's mode. The programs start in
// runtime/, on platform/terminal.h and platform/interrupt.h. None of these
// fails.
#pragma once

#include <string>
#include <vector>

namespace platform {

#ifdef _WIN32
// Returns wmain's words after the program's name, as UTF-8.
std::vector<std::string> utf8_words(int count, wchar_t** words);
#endif

// Ignores the file size signal: a write past the limit then fails with a
// reason instead of ending the process without a word.
void ignore_file_size_signal();

// Makes standard output and error carry the same bytes on every system. On
// Windows they are not translated (no CR put before each LF), and a console
// shows them as UTF-8 with terminal sequences until sagelet exits.
void prepare_output();

}  // namespace platform
