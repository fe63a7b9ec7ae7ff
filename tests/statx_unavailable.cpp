// Preloaded into the programs under test, it plays a kernel that has no
// statx (before 4.11), and so, like every kernel before 5.8, cannot tell
// whether a file is the root of a mount.
#include <cerrno>

struct statx;

extern "C" int statx(int, const char*, int, unsigned int, struct statx*) {
  errno = ENOSYS;
  return -1;
}
