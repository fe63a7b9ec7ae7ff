/*
 * Composes the ANSI tip screen, 19 lines when the hour has a tip and 16 when it has none. The sink
 * overload decides the content and order; the path overload opens the configured file, passes it
 * on as a sink and closes it. Each visible row sets its own cursor position, so a missing tip
 * leaves the rows below it where they are.
 */
#include "screens/ansi_screen.h"

#include "screens/product.h"
#include "screens/screen_line.h"
#include "screens/screen_texts.h"
#include "textio/text_writer.h"
#include "tipengine/schedule.h"

namespace {

// The caller's terminal: black background, display erased, one column in.
constexpr std::string_view control_line = "\x1b[40m\x1b[2J\x1b[1C";
constexpr std::string_view bright_yellow = "\x1b[0;1;33m";
constexpr std::string_view bright_white = "\x1b[0;1;37m";
constexpr std::string_view bright_blue = "\x1b[1;34m";
// The leading 0 ends the bold that bright_blue set for the rule above; without it the tip lines
// would come out bright.
constexpr std::string_view cyan = "\x1b[0;36m";
constexpr std::string_view white = "\x1b[0;37m";
constexpr std::string_view bold_white = "\x1b[1;37m";

// Each line of a tip has its own row; the third keeps the colour before it
// and starts one column further left.
constexpr std::string_view tip_row[lines_per_tip] = {"\x1b[11H", "\x1b[12H", "\x1b[13H"};

}  // namespace

void write_ansi_screen(const LineSink& write_line, const TipConfig& config, const TipTable& tips, float hour_of_day) {
  write_line(control_line);
  for (int i = 0; i < 6; ++i) write_line("");
  write_screen_line(write_line, {"\x1b[8H", bright_yellow, " ", config.bbs_name, bright_white, title_suffix});
  write_screen_line(write_line, {"\x1b[9H", bright_blue, screen_rule});
  write_line("");
  for (int n : lines_for_hour(hour_of_day)) {
    int which = line_within_tip(n);
    if (which < 2) {
      write_screen_line(write_line, {tip_row[which], cyan, " ", tips.line(n)});
    } else {
      write_screen_line(write_line, {tip_row[which], tips.line(n)});
    }
  }
  write_line("");
  write_screen_line(write_line, {"\x1b[14H", bright_blue, screen_rule});
  write_screen_line(write_line, {"\x1b[15H", white, credit_text});
  write_line("");
  write_line("");
  write_screen_line(write_line, {"\x1b[18H", bold_white, closing_text});
}

void write_ansi_screen(const TipConfig& config, const TipTable& tips, float hour_of_day) {
  TextWriter file = TextWriter::open_for_output(config.ansi_screen_path);
  write_ansi_screen(lines_to(file), config, tips, hour_of_day);
  file.close();
}
