// The user's break request (the interrupt key), recorded when it comes and
// acted on by the program at its own checkpoints.
#pragma once

namespace platform {

// Starts recording break requests, unless whoever started us ignores them.
void install_break_handler();
// Puts back the handling found by install_break_handler.
void restore_break_handler();

bool break_requested();

}  // namespace platform
