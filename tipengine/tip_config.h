// The board's four settings, from sagelet.cfg.
#pragma once

#include <array>
#include <string>
#include <string_view>

class TextReader;

inline constexpr std::string_view config_file_name = "sagelet.cfg";

struct TipConfig {
  std::string bbs_name;
  std::string reserved_line;  // read, never used
  std::string plain_screen_path;
  std::string ansi_screen_path;
};

// The lines of sagelet.cfg in file order: line n is config_lines[n - 1].
struct ConfigLine {
  std::string TipConfig::*field;
  std::string_view name;  // as a sysop calls it
};
inline constexpr std::array<ConfigLine, 4> config_lines = {{
    {&TipConfig::bbs_name, "board name"},
    {&TipConfig::reserved_line, "reserved line"},
    {&TipConfig::plain_screen_path, "plain screen path"},
    {&TipConfig::ansi_screen_path, "ANSI screen path"},
}};

// The number of the line that holds a field, from 1.
constexpr int config_line_number(std::string TipConfig::*field) {
  int n = 1;
  while (config_lines[static_cast<std::size_t>(n - 1)].field != field) ++n;
  return n;
}

// The sysop's name for line n (from 1).
constexpr std::string_view config_line_name(int n) { return config_lines[static_cast<std::size_t>(n - 1)].name; }

// Reads the first four lines exactly as they stand; checks none of them.
TipConfig read_config(TextReader& reader);
// The same from the file, which is closed again.
TipConfig read_config(std::string_view path = config_file_name);
