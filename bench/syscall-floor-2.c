/* The system-call floor of SGLT10-2: its calls up to the ANSI screen. */
#include "syscall-floor.h"

int main(void) {
  syscall_floor_start();
  syscall_floor_load();
  syscall_floor_say("Generating ANSI screen.\r\n");
  syscall_floor_write("syscall-floor-2.out", "syscall-floor-1", 669);
  return 0;
}
