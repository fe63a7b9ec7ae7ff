/*
 * Starts the runtime, then hands over to plain_main, which never returns.
 */
#include "plaingen/plain_main.h"
#include "runtime/program.h"

int main(int argc, char** argv) {
  start_program(argc, argv);
  plain_main();
}
