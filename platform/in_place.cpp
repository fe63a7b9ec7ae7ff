/*
 * Keeps a fixed table of four slots, each tying an open handle to the bytes written so far; a
 * handle must be claimed with gather_for before in_place_of finds it.
 */
#include "platform/in_place.h"

#include <new>

namespace platform {
namespace {

InPlace in_place_files[4];

}  // namespace

InPlace* in_place_of(int handle) {
  for (InPlace& slot : in_place_files) {
    if (slot.active && slot.handle == handle) return &slot;
  }
  return nullptr;
}

bool gather_for(int handle) {
  for (InPlace& slot : in_place_files) {
    if (slot.active) continue;
    slot.active = true;
    slot.handle = handle;
    slot.bytes.clear();
    return true;
  }
  return false;
}

BlockResult gather(InPlace& slot, const char* buffer, std::size_t size) {
  try {
    slot.bytes.append(buffer, size);
  } catch (const std::bad_alloc&) {
    // A failed append leaves the string unchanged, so zero bytes taken is exact.
    return {0, ErrorCode::out_of_memory};
  }
  return {size, ErrorCode::none};
}

void release(InPlace& slot) {
  slot.active = false;
  slot.bytes.clear();
  slot.bytes.shrink_to_fit();
}

}  // namespace platform
