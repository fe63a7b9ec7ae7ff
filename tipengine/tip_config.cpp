#include "tipengine/tip_config.h"

#include "textio/text_reader.h"

TipConfig read_config(std::string_view path) {
  TextReader reader = TextReader::open_for_input(path);
  TipConfig config;
  config.bbs_name = reader.read_line();
  config.reserved_line = reader.read_line();
  config.plain_screen_path = reader.read_line();
  config.ansi_screen_path = reader.read_line();
  reader.close();
  return config;
}
