/*
 * Pins the bytes of the ANSI screen file. Each test adjusts the fixture's config or tips where it
 * needs to, writes the file through the path overload, reads it back and compares it with what
 * expected::ansi_screen builds. Literal rows and sizes are checked beside that, so a mistake
 * shared by writer and helper would still show.
 */
#include "screens/ansi_screen.h"

#include <gtest/gtest.h>

#include "testsupport/writer_fixture.h"

namespace {

using namespace writer_fixture;

class AnsiScreen : public ScreenWriterTest {
 protected:
  std::string written(float hour) {
    write_ansi_screen(config, tips, hour);
    // A file that cannot be read becomes a text no screen equals, so the comparison fails and says
    // why.
    return testsupport::read_file(config.ansi_screen_path).value_or("<no file>");
  }
};

TEST_F(AnsiScreen, WorkedExampleAtSixPastMidnight) {
  std::string file = written(at_00_06);
  EXPECT_EQ(file, expected::ansi_screen(config.bbs_name, lines({1, 2, 3})));
  EXPECT_EQ(file.size(), 648 + config.bbs_name.size());
  std::vector<std::string> rows = expected::split_lines(file);
  ASSERT_EQ(rows.size(), 20u);  // 19 lines and nothing after the last CR LF
  EXPECT_EQ(rows[0], "\x1b[40m\x1b[2J\x1b[1C");
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(rows[static_cast<std::size_t>(i)], "");
  EXPECT_EQ(rows[7], "\x1b[8H\x1b[0;1;33m Harbour Lights BBS\x1b[0;1;37m  Presents: BBS Tips and Advice!");
  EXPECT_EQ(rows[8], "\x1b[9H\x1b[1;34m" + std::string(77, '\xCD'));
  EXPECT_EQ(rows[10], "\x1b[11H\x1b[0;36m " + expected::tip_line(numbered_text(1)));
  EXPECT_EQ(rows[11], "\x1b[12H\x1b[0;36m " + expected::tip_line(numbered_text(2)));
  // The third line of a tip: no colour, no leading space.
  EXPECT_EQ(rows[12], "\x1b[13H" + expected::tip_line(numbered_text(3)));
  EXPECT_EQ(rows[13], "");
  EXPECT_EQ(rows[14], "\x1b[14H\x1b[1;34m" + std::string(77, '\xCD'));
  EXPECT_EQ(rows[15].size(), 12u + 76u);  // no trailing spaces
  EXPECT_EQ(rows[15].substr(12, 17), " Sagelet  (V 1.0)");
  EXPECT_EQ(rows[18], "\x1b[18H\x1b[1;37m@MORE@");
}

TEST_F(AnsiScreen, NoTipOnAQuarterHourOrAfterTheLastSlot) {
  for (float hour : {at_00_15, at_23_59_30, 0.0f}) {
    SCOPED_TRACE(hour);
    std::string file = written(hour);
    EXPECT_EQ(file, expected::ansi_screen(config.bbs_name, {}));
    // Without the tip, two lines of 5 + 7 + 1 + 76 + 2 bytes and one of 5 + 76 + 2 are gone: 648 -
    // 265 = 383.
    EXPECT_EQ(file.size(), 383 + config.bbs_name.size());
    std::vector<std::string> rows = expected::split_lines(file);
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows[9], "");
    EXPECT_EQ(rows[10], "");
    EXPECT_EQ(rows[11].substr(0, 5), "\x1b[14H");
    EXPECT_EQ(rows[15], "\x1b[18H\x1b[1;37m@MORE@");
  }
}

TEST_F(AnsiScreen, BoardNameEmptyOrPastColumnEighty) {
  config.bbs_name = "";
  std::string file = written(at_00_06);
  EXPECT_EQ(file, expected::ansi_screen("", lines({1, 2, 3})));
  // Around the name stand 4 bytes of cursor sequence, two colours of 9, one space and the 32 of
  // the title suffix.
  EXPECT_EQ(expected::split_lines(file)[7].size(), 55u);

  config.bbs_name = std::string(90, 'N');
  file = written(at_00_06);
  EXPECT_EQ(file, expected::ansi_screen(config.bbs_name, lines({1, 2, 3})));
  EXPECT_EQ(expected::split_lines(file)[7].size(), 55u + 90u);
}

TEST_F(AnsiScreen, BlankTipLinesKeepTheirSequencesAndBytesPassUnchanged) {
  set_line(1, "");
  set_line(3, "");
  // \x1A, the DOS end-of-file mark, stands in mid-line to show that the text goes on after it.
  set_line(2, "\t\x1b[5mTab, escape, caf\x82, \xCD and \x1A kept\xFF");
  config.bbs_name = " \x1b[1m\x8E\x99 Board \xFF ";
  std::string file = written(at_00_06);
  EXPECT_EQ(file, expected::ansi_screen(config.bbs_name, lines({1, 2, 3})));
  std::vector<std::string> rows = expected::split_lines(file);
  // The leading space and 76 columns of padding make 77.
  EXPECT_EQ(rows[10], "\x1b[11H\x1b[0;36m" + std::string(77, ' '));
  EXPECT_EQ(rows[12], "\x1b[13H" + std::string(76, ' '));
}

}  // namespace
