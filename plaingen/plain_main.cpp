#include "plaingen/plain_main.h"

#include <new>
#include <string_view>

#include "plaingen/run_program.h"
#include "runtime/console.h"
#include "runtime/program.h"
#include "screens/plain_screen.h"
#include "screens/product.h"
#include "textio/open_files.h"
#include "textio/program_files.h"
#include "textio/run_time_error.h"
#include "tipengine/schedule.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace {

constexpr std::string_view next_program = ansi_program;

void show(int row, int column, int foreground, std::string_view text) {
  break_check();
  console_color(foreground, 0);
  console_locate(row, column);
  console_print_line(text);
}

}  // namespace

void plain_main() {
  // The quiet trap: any failure ends the program without a word, but with
  // its number as the exit status, so that a timer sees it.
  try {
    break_check();
    console_clear();
    show(2, 18, 15, banner_title);
    show(4, 18, 15, banner_credit);
    TipConfig config = read_config();
    TipTable tips = load_tips();
    break_check();
    float hour_of_day = current_hour();
    show(11, 31, 7, "Generating MONO screen.");
    // Written over, the next program would be gone for this run and every
    // one after.
    keep_program_from_output(next_program);
    write_plain_screen(config, tips, hour_of_day);
    break_check();
    run_program(next_program);
  } catch (const RunTimeError& error) {
    end_program(false, error.number());
  } catch (const std::bad_alloc&) {
    end_program(false, error_number(ErrorCode::out_of_string_space));
  }
  break_check();
  end_program(false, exit_normal);
}
