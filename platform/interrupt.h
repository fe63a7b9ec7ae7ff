// The user's break request (the interrupt key), recorded when it comes and
// acted on by the program at its own checkpoints.
#pragma once

namespace platform {

// Starts recording break requests, unless whoever started us ignores them.
// Set once: nothing needs putting back, as exec and exit reset handlers.
void install_break_handler();

bool break_requested();

// Signals that end or stop the run from outside. SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE and the other signals that end a process by default give the
// terminal back as found and remove an unfinished file, then end the
// process by the same signal. SIGTSTP gives the terminal back before the
// stop; SIGCONT takes it again. Signals ignored at start stay ignored.
void install_end_and_stop_handlers();

}  // namespace platform
