// The files written in place (the guarantees at the top of files.h): what
// is written to one is gathered here, a screen being small, and put in at
// close, once it is whole. One register for files_posix.cpp and
// files_win32.cpp alike, by the layer's handles. Used inside platform/ only.
#pragma once

#include <cstddef>
#include <string>

#include "platform/files.h"

namespace platform {

struct InPlace {
  bool active = false;
  int handle = -1;
  std::string bytes;
};

// Returns the gathering of the file open as handle, or none when its bytes
// go out as they come.
InPlace* in_place_of(int handle);

// Registers the file open as handle to be written in place at close;
// returns false when no slot is left.
bool gather_for(int handle);

// Gathers size bytes for the file; returns them taken, or out of memory.
BlockResult gather(InPlace& slot, const char* buffer, std::size_t size);

// Gives the slot up, and the memory its bytes held.
void release(InPlace& slot);

}  // namespace platform
