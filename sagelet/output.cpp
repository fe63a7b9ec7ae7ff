/*
 * Writes and flushes of standard output report to note_output, and the one error it keeps decides
 * the status finish_output returns.
 */
#include "sagelet/output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sagelet {

namespace {

// Why standard output first failed: later errors are mostly its echoes.
int output_error = 0;

// A failed call may leave errno at 0; EIO then stands in, as 0 in output_error means that nothing
// was lost.
void note_output(bool written) {
  if (!written && output_error == 0) output_error = errno != 0 ? errno : EIO;
}

}  // namespace

void print(std::string_view text) { note_output(std::fwrite(text.data(), 1, text.size(), stdout) == text.size()); }

void flush_output() { note_output(std::fflush(stdout) == 0); }

// Lost output turns 0 into 1, while a command that already failed with 2 keeps its 2.
int finish_output(int status) {
  flush_output();
  if (output_error == 0 && std::ferror(stdout)) output_error = EIO;
  if (output_error == 0) return status;
  std::fprintf(stderr, "sagelet: standard output: %s\n", std::strerror(output_error));
  return status == 0 ? 1 : status;
}

bool colour_wanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

}  // namespace sagelet
