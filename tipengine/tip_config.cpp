/*
 * Walks config_lines to fill a TipConfig, so the order of that table alone decides each line's
 * field.
 */
#include "tipengine/tip_config.h"

#include "textio/text_reader.h"

TipConfig read_config(TextReader& reader) {
  TipConfig config;
  for (const ConfigLine& line : config_lines) reader.read_line(config.*line.field);
  return config;
}

TipConfig read_config(std::string_view path) {
  return read_whole_file(path, [](TextReader& reader) { return read_config(reader); });
}
