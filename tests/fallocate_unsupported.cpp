// Preloaded into the programs under test, it plays a file system that
// reserves no room for a file (fallocate answers EOPNOTSUPP), as some
// network and FUSE file systems do.
#include <sys/types.h>

#include <cerrno>

extern "C" int fallocate(int, int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}

extern "C" int fallocate64(int, int, off64_t, off64_t) {
  errno = EOPNOTSUPP;
  return -1;
}
