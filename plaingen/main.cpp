#include "plaingen/plain_main.h"
#include "plaingen/program.h"

int main(int argc, char** argv) {
  start_program(argc, argv);
  plain_main();
}
