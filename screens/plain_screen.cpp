/*
 * Writes the tip screen as plain lines, 17 with a tip and 14 without, either to a given sink or,
 * by way of that sink overload, to the file the config names.
 */
#include "screens/plain_screen.h"

#include <string>

#include "screens/product.h"
#include "screens/screen_line.h"
#include "screens/screen_texts.h"
#include "textio/text_writer.h"
#include "tipengine/schedule.h"

void write_plain_screen(const LineSink& write_line, const TipConfig& config, const TipTable& tips, float hour_of_day) {
  for (int i = 0; i < 7; ++i) write_line("");
  write_screen_line(write_line, {" ", config.bbs_name, title_suffix});
  write_line(screen_rule);
  write_line("");
  // No cursor sequences hold the rows here, so an hour without a tip moves the rule and what
  // follows up three lines.
  for (int n : lines_for_hour(hour_of_day)) write_screen_line(write_line, {" ", tips.line(n)});
  write_line(screen_rule);
  write_screen_line(write_line, {credit_text, std::string(22, ' ')});
  write_line("");
  write_line(closing_text);
}

void write_plain_screen(const TipConfig& config, const TipTable& tips, float hour_of_day) {
  TextWriter file = TextWriter::open_for_output(config.plain_screen_path);
  write_plain_screen(lines_to(file), config, tips, hour_of_day);
  file.close();
}
