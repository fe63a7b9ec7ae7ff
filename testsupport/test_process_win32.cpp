// What the Windows tests need of test_process.h: the handles the test holds.
#include "testsupport/test_process.h"

#include <windows.h>

#include <cstdint>
#include <stdexcept>

namespace testsupport {

int open_descriptor_count() {
  // The first exception a process throws makes the C++ runtime take handles
  // of its own, for good: they are taken before the first count.
  static const bool runtime_ready = [] {
    try {
      throw 0;
    } catch (int) {
    }
    return true;
  }();
  (void)runtime_ready;
  DWORD count = 0;
  if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count > 0) return static_cast<int>(count);
  // Wine answers 0 here: count the handles that are there among the low
  // numbers it hands out (multiples of 4).
  int found = 0;
  for (std::uintptr_t value = 4; value < 0x1000; value += 4) {
    DWORD flags;
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++found;
  }
  return found;
}

}  // namespace testsupport
