// The board's four settings, from sagelet.cfg.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view config_file_name = "sagelet.cfg";

struct TipConfig {
  std::string bbs_name;
  std::string reserved_line;  // read, never used
  std::string plain_screen_path;
  std::string ansi_screen_path;
};

// Reads the first four lines exactly as they stand; checks none of them.
TipConfig read_config(std::string_view path = config_file_name);
