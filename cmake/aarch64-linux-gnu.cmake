# Cross build for 64-bit ARM Linux (a Raspberry Pi running a 64-bit system)
# with Debian's cross compiler. Libraries come from the multiarch packages
# (libgtest-dev:arm64, libfaketime:arm64), so no separate sysroot is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Test discovery and ctest start the test programs through the emulator.
# It runs against the multiarch libraries, not a -L sysroot: the glibc of
# /usr/aarch64-linux-gnu hangs in fork() under qemu-user.
find_program(SAGELET_QEMU_AARCH64 qemu-aarch64-static)
if(SAGELET_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SAGELET_QEMU_AARCH64})
endif()

# Build tools (tmux, the shell) are the host's; libraries and headers are
# looked for among the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
