// The steps by which files_posix.cpp writes a file whole (the guarantees of
// platform/files.h), for replace_file in whole_files_posix.cpp: a file is
// replaced one way, whoever asks. Used inside platform/ only.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform {

// Creates the new file that is to take path's place, mode 0600 (less the
// umask), registered as its replacement as open_for_writing's are; its
// descriptor, or -1 with the reason in error. abandon_file gives it up.
int begin_replacement(const std::string& path, int& error);

// Gives the new file old's owner and group, as far as we may set them: 0,
// or the error of setting both.
int keep_owner_of(int handle, const struct stat& old);

// Puts the complete new file in its path's place and closes it: 0, or the
// reason with the new file gone.
int end_replacement(int handle);

}  // namespace platform
