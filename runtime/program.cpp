#include "runtime/program.h"

#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "runtime/console.h"
#include "textio/open_files.h"

namespace {

std::uint16_t checkpoints = 0;

void key_pause() {
  teletype_line_end();
  teletype_write("Hit any key to return to system");
  platform::pause_briefly();
  platform::discard_typed_ahead();
  platform::wait_for_key();
  teletype_line_end();
}

}  // namespace

void start_program(int argc, char** argv) {
  platform::keep_arguments(argc, argv);
  platform::install_break_handler();
  // Before the terminal is changed, so that no signal ever finds it changed
  // without a handler to give it back.
  platform::install_end_and_stop_handlers();
  platform::enter_program_input_mode();
  console_start();
  set_break_check(break_check);
}

void break_check() {
  ++checkpoints;
  if (!platform::break_requested()) return;
  platform::discard_typed_ahead();
  teletype_write("*Break*");
  end_program(true, exit_after_break);
}

std::uint16_t checkpoint_count() { return checkpoints; }
void reset_checkpoint_count() { checkpoints = 0; }

void release_program() {
  console_release();
  platform::restore_input_mode();
  // The signal handlers stay: exec resets them, as exit ends them.
}

void end_program(bool after_error, int exit_status) {
  // Nothing may call back into the break check from here on.
  set_break_check(nullptr);
  close_all_files();
  if (after_error && platform::input_is_terminal() && platform::output_is_terminal()) key_pause();
  release_program();
  platform::exit_process(exit_status);
}
