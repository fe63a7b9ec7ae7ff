// What the tests of both screen writers start from: a configuration whose
// screen paths lie in a directory of the test's own, and a tip table whose
// every line tells its number.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "testsupport/expected_screens.h"
#include "testsupport/test_files.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace writer_fixture {

// Hours of the day as the clock gives them.
inline constexpr float at_00_06 = 0.1f;
inline constexpr float at_00_15 = 0.25f;
inline const float at_23_59_30 = static_cast<float>(86370.0 / 3600.0);
inline const float at_02_50 = static_cast<float>(10200.0 / 3600.0);

inline std::string numbered_text(int n) {
  return "Line " + std::to_string(n) + " of the tips, with trailing spaces   ";
}

class ScreenWriterTest : public testing::Test {
 protected:
  ScreenWriterTest() {
    config.bbs_name = "Harbour Lights BBS";
    config.reserved_line = "reserved";
    config.plain_screen_path = dir / "plain.asc";
    config.ansi_screen_path = dir / "ansi.ans";
    for (int n = 1; n <= 36; ++n) set_line(n, numbered_text(n));
  }

  void set_line(int n, std::string_view text) {
    std::string line = expected::tip_line(text);
    std::memcpy(tips.lines[static_cast<std::size_t>(n - 1)].data(), line.data(), line.size());
  }

  std::vector<expected::NumberedLine> lines(std::initializer_list<int> numbers) const {
    std::vector<expected::NumberedLine> out;
    for (int n : numbers) out.emplace_back(n, std::string(tips.line(n)));
    return out;
  }

  testsupport::TempDir dir;
  TipConfig config;
  TipTable tips;
};

}  // namespace writer_fixture
