# Cross build for 32-bit ARM Linux (a Raspberry Pi 2, 3, 4, 5 or Zero 2
# running a 32-bit system) with Debian's cross compiler, which makes ARMv7
# code; the Pi Zero and Pi 1 (ARMv6) are not covered. Libraries come from
# the multiarch packages (libgtest-dev:armhf), so no separate sysroot is
# needed; libfaketime, which Debian 12 ships with 32-bit time only, from
# scripts/faketime-time64 (the armhf preset names it). The top
# CMakeLists.txt turns on 64-bit time and file offsets for every 32-bit
# build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# Test discovery and ctest start the test programs through the emulator,
# against the multiarch libraries, as for arm64.
find_program(SAGELET_QEMU_ARM qemu-arm-static)
if(SAGELET_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SAGELET_QEMU_ARM})
endif()

# Build tools (tmux, the shell) are the host's; libraries and headers are
# looked for among the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
