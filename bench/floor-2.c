/* The floor of SGLT10-2: reads the inputs again and writes an
   ANSI-screen-sized file. */
#include "floor.h"

int main(void) {
  floor_read_inputs();
  floor_write("floor-2.out", 650);
  return 0;
}
