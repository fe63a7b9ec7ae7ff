#include "screens/plain_screen.h"

#include <string>

#include "screens/screen_line.h"
#include "textio/text_writer.h"
#include "screens/product.h"
#include "tipengine/schedule.h"
#include "screens/screen_texts.h"

void write_plain_screen(const TipConfig& config, const TipTable& tips, float hour_of_day) {
  TextWriter file = TextWriter::open_for_output(config.plain_screen_path);
  for (int i = 0; i < 7; ++i) file.write_line("");
  write_screen_line(file, {" ", config.bbs_name, title_suffix});
  file.write_line(screen_rule);
  file.write_line("");
  for (int n : lines_for_hour(hour_of_day)) write_screen_line(file, {" ", tips.line(n)});
  file.write_line(screen_rule);
  write_screen_line(file, {credit_text, std::string(22, ' ')});
  file.write_line("");
  file.write_line(closing_text);
  file.close();
}
