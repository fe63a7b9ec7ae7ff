// sagelet schedule: the twelve tips and when each is shown.
#include <gtest/gtest.h>
#include <filesystem>

#include "testsupport/board.h"
#include "testsupport/test_process.h"

namespace sagelet {

namespace {

using namespace testsupport;

// Splits at each newline and drops it. An empty line stays as an empty string, and the newline at
// the end adds none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(SageletSchedule, ListsEachTipWithItsTimesAndFirstLine) {
  Board board(example_board);
  RunResult result = run({SAGELET_TOOL, "schedule", board.path()});
  ASSERT_EQ(result.status, 0) << result.errors;
  std::vector<std::string> lines = lines_of(result.output);
  // The heading, twelve tips, the note on the short last slot and the closing line make 15.
  ASSERT_EQ(lines.size(), 15u) << result.output;
  // The heading has 46 characters and the first lines start after 54, hence eight blanks.
  EXPECT_EQ(lines[0], "Tip  Shown from (each time for a quarter hour)" + std::string(8, ' ') + "First line");
  EXPECT_EQ(lines[1], "  1  00:00 03:00 06:00 09:00 12:00 15:00 18:00 21:00  " + example_tip_line(1));
  EXPECT_EQ(lines[2], "  2  00:15 03:15 06:15 09:15 12:15 15:15 18:15 21:15  " + example_tip_line(4));
  EXPECT_EQ(lines[8], "  8  01:45 04:45 07:45 10:45 13:45 16:45 19:45 22:45  " + example_tip_line(22));
  EXPECT_EQ(lines[12], " 12  02:45 05:45 08:45 11:45 14:45 17:45 20:45 23:45  " + example_tip_line(34));
  EXPECT_EQ(lines[13], "The quarter hour from 23:45 ends at 23:59:24: a run from then to midnight shows no tip.");
  EXPECT_EQ(lines[14],
            "A run exactly on a quarter hour (hh:00:00.00, hh:15:00.00, hh:30:00.00, hh:45:00.00) shows no tip.");
}

TEST(SageletSchedule, BlankAndCodePageTipsShowAsTheSysopReadsThem) {
  Board board(example_board);
  board.write("sagelet.dat", "\xC9\xCD\xBB Menu\x1B[1m   \r\n\r\n\r\n");
  RunResult result = run({SAGELET_TOOL, "schedule"}, board.path());
  std::vector<std::string> lines = lines_of(result.output);
  ASSERT_GE(lines.size(), 3u);
  // The box characters come out as UTF-8, ESC is written out as \x1B and the trailing blanks are
  // gone.
  EXPECT_EQ(lines[1],
            "  1  00:00 03:00 06:00 09:00 12:00 15:00 18:00 21:00  \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 Menu\\x1B[1m");
  EXPECT_EQ(lines[2], "  2  00:15 03:15 06:15 09:15 12:15 15:15 18:15 21:15  ");
}

TEST(SageletSchedule, WithoutTipsGivesTheTimesAndStatusOne) {
  Board board(example_board);
  std::filesystem::remove(board / "sagelet.dat");
  RunResult result = run({SAGELET_TOOL, "schedule"}, board.path());
  // With no first lines to follow, the row ends right after the last time, without the two blanks.
  EXPECT_EQ(lines_of(result.output)[1], "  1  00:00 03:00 06:00 09:00 12:00 15:00 18:00 21:00");
  EXPECT_EQ(result.errors, "sagelet schedule: sagelet.dat: 53 \"File not found\"; 'sagelet check' tells more\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace

}  // namespace sagelet
