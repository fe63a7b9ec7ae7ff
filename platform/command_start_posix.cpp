/*
 * Ignores SIGXFSZ for the process; standard output needs no preparation here.
 */
#include "platform/command_start.h"

#include <csignal>

namespace platform {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

void prepare_output() {}

}  // namespace platform
