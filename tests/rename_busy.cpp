// Preloaded into the programs under test, it plays a file system that
// refuses every rename as busy, as a network share may for a file another
// client holds open: no mount is there.
#include <cerrno>

extern "C" int rename(const char*, const char*) {
  errno = EBUSY;
  return -1;
}
