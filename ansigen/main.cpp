/*
 * Hands the command line to start_program, then enters ansi_main, which never returns.
 */
#include "ansigen/ansi_main.h"
#include "runtime/program.h"

int main(int argc, char** argv) {
  start_program(argc, argv);
  ansi_main();
}
