#include "ansigen/ansi_main.h"

#include <new>
#include <string_view>

#include "ansigen/error_stop.h"
#include "runtime/console.h"
#include "runtime/program.h"
#include "screens/ansi_screen.h"
#include "textio/open_files.h"
#include "textio/program_files.h"
#include "tipengine/schedule.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

void ansi_main() {
  std::uint16_t step = 0;
  auto begin_step = [&step] {
    ++step;
    reset_checkpoint_count();
  };
  try {
    begin_step();
    TipConfig config = read_config();
    begin_step();
    TipTable tips = load_tips();
    begin_step();
    break_check();
    float hour_of_day = current_hour();
    begin_step();
    break_check();
    console_color(9, 0);
    console_locate(12, 31);
    console_print_line("Generating ANSI screen.");
    begin_step();
    // The program that started this one: written over, it would be gone, or
    // a screen left where the shell takes it for a program.
    keep_program_from_output(plain_program);
    write_ansi_screen(config, tips, hour_of_day);
  } catch (const RunTimeError& error) {
    error_stop(error, step, checkpoint_count());
  } catch (const std::bad_alloc&) {
    error_stop(RunTimeError(ErrorCode::out_of_string_space), step, checkpoint_count());
  }
  break_check();
  end_program(false, exit_normal);
}
