/*
 * Prints the broken rule to standard error, then aborts the process.
 */
#include "fuzz/rules.h"

#include <cstdio>
#include <cstdlib>

void fail(const char* rule) {
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}
