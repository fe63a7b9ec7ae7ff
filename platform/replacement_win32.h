// The steps by which files_win32.cpp writes a file whole (the guarantees of
// platform/files.h), for replace_file in whole_files_win32.cpp: a file is
// replaced one way, whoever asks. Used inside platform/ only.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Creates ".NAME.XXXXXX" beside target, registered as its replacement as
// open_for_writing's are; INVALID_HANDLE_VALUE when no new file can be made
// there.
HANDLE begin_replacement(const std::wstring& target);

// Closes the complete new file and moves it over its target: 0, or the
// reason with the new file gone.
DWORD end_replacement(HANDLE file);

// Closes the new file and removes it; the target stays as it was.
void abandon_replacement(HANDLE file);

}  // namespace platform
