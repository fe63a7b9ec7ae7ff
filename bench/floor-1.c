/* The floor of SGLT10-1: reads the inputs, writes a plain-screen-sized file
   and hands its process to floor-2. */
#include "floor.h"

extern char** environ;

int main(void) {
  floor_read_inputs();
  floor_write("floor-1.out", 560);
  char* arguments[] = {"./floor-2", NULL};
  execve("./floor-2", arguments, environ);
  return 0; /* no floor-2: stopped before the hand-off */
}
