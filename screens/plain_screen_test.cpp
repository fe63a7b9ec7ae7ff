/*
 * Checks the plain screen file byte for byte. Each test has the path overload write the file from
 * the fixture's config and tips, then compares what it reads back with expected::plain_screen.
 * Fixed sizes and row texts are checked as well, without the help of that function.
 */
#include "screens/plain_screen.h"

#include <gtest/gtest.h>

#include "testsupport/writer_fixture.h"

namespace {

using namespace writer_fixture;

class PlainScreen : public ScreenWriterTest {
 protected:
  std::string written(float hour) {
    write_plain_screen(config, tips, hour);
    return testsupport::read_file(config.plain_screen_path).value_or("<no file>");
  }
};

TEST_F(PlainScreen, WorkedExampleAtSixPastMidnight) {
  std::string file = written(at_00_06);
  EXPECT_EQ(file, expected::plain_screen(config.bbs_name, lines({1, 2, 3})));
  EXPECT_EQ(file.size(), 556 + config.bbs_name.size());
  std::vector<std::string> rows = expected::split_lines(file);
  ASSERT_EQ(rows.size(), 18u);  // 17 lines and nothing after the last CR LF
  EXPECT_EQ(rows[7], " Harbour Lights BBS  Presents: BBS Tips and Advice!");
  EXPECT_EQ(rows[8], std::string(77, '\xCD'));
  // Appended: GCC 12 warns falsely of overlap (-Wrestrict) on " " + a temporary string.
  EXPECT_EQ(rows[10], std::string(" ").append(expected::tip_line(numbered_text(1))));
  // One leading space and 76 columns: unlike on the ANSI screen, the third tip line is indented
  // like the other two.
  EXPECT_EQ(rows[12].size(), 77u);
  EXPECT_EQ(rows[13], rows[8]);
  // The credit text's 76 columns and 22 trailing spaces, which belong to the line and must stay.
  EXPECT_EQ(rows[14].size(), 98u);
  EXPECT_EQ(rows[14].substr(32, 16), "By:  Pelmorandix");
  EXPECT_EQ(rows[14].substr(76), std::string(22, ' '));
  EXPECT_EQ(rows[16], "@MORE@");
  EXPECT_EQ(rows[17], "");
}

TEST_F(PlainScreen, NoTipOnAQuarterHourOrAfterTheLastSlot) {
  for (float hour : {at_00_15, at_23_59_30, 0.0f}) {
    SCOPED_TRACE(hour);
    std::string file = written(hour);
    EXPECT_EQ(file, expected::plain_screen(config.bbs_name, {}));
    // Three lines of 77 bytes and a CR LF are missing: 556 - 3 * 79 = 319.
    EXPECT_EQ(file.size(), 319 + config.bbs_name.size());
    std::vector<std::string> rows = expected::split_lines(file);
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[9], "");
    // The bottom rule moves up from index 13 to 10.
    EXPECT_EQ(rows[10], std::string(77, '\xCD'));
    EXPECT_EQ(rows[13], "@MORE@");
  }
}

TEST_F(PlainScreen, BoardNameEmptyOrPastColumnEighty) {
  config.bbs_name = "";
  std::string file = written(at_00_06);
  EXPECT_EQ(file, expected::plain_screen("", lines({1, 2, 3})));
  EXPECT_EQ(expected::split_lines(file)[7], "   Presents: BBS Tips and Advice!");

  config.bbs_name = std::string(60, 'N');
  file = written(at_00_06);
  EXPECT_EQ(file, expected::plain_screen(config.bbs_name, lines({1, 2, 3})));
  // One space, 60 of name and 32 of title suffix: the line is neither cut nor wrapped.
  EXPECT_EQ(expected::split_lines(file)[7].size(), 93u);
}

TEST_F(PlainScreen, BlankTipLinesAndEveryByteValuePassUnchanged) {
  set_line(1, "");
  set_line(2, "\t\x1b[5mTab, escape, caf\x82, \xCD and \x1A kept\xFF");
  config.bbs_name = " \x1b[1m\x8E\x99 Board \xFF ";
  std::string file = written(at_00_06);
  EXPECT_EQ(file, expected::plain_screen(config.bbs_name, lines({1, 2, 3})));
  EXPECT_EQ(expected::split_lines(file)[10], std::string(77, ' '));
}

}  // namespace
