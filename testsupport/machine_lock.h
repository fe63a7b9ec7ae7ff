// A lock across every suite on the machine, for a test that shares a
// machine-wide resource: CTest's RESOURCE_LOCK holds within one suite only.
// POSIX: machine_lock_posix.cpp.
#pragma once

#include <string>

namespace testsupport {

// Waits for the lock of the file PATH (made when missing), as flock(1)
// does, and holds it for the life of the object; raises std::runtime_error
// when the file cannot be opened or locked.
class MachineLock {
 public:
  explicit MachineLock(const std::string& path);
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace testsupport
