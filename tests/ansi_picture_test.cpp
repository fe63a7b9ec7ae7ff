// The ANSI screen as a caller sees it: the file SGLT10-2 wrote, shown on an
// 80 by 25 terminal (code page 437 turned into UTF-8 on the way).
#include <gtest/gtest.h>

#include <stdexcept>

#include "testsupport/program_fixture.h"

namespace {

using namespace program_fixture;

// The few characters above 127 that the sample board uses.
std::string as_shown(std::string_view cp437) {
  std::string out;
  for (char byte : cp437) {
    unsigned char code = static_cast<unsigned char>(byte);
    if (code < 0x80)
      out += byte;
    else if (code == 0x82)
      out += "\xC3\xA9";  // e acute
    else if (code == 0xCD)
      out += "\xE2\x95\x90";  // double horizontal line
    else
      throw std::invalid_argument("no such character in the sample");
  }
  return out;
}

// Shows the board's ANSI screen on the terminal and checks what every row
// shows; tip_lines are the line numbers the screen should carry.
void expect_picture(const char* time, std::initializer_list<int> tip_lines) {
  SCOPED_TRACE(time);
  Board board;
  RunOptions options;
  options.frozen_time = time;
  RunResult run = run_redirected(board, ansi_program, options);
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(board.read("ansi.ans"), sample_ansi(tip_lines));

  Terminal terminal(board, "iconv -f CP437 -t UTF-8 ansi.ans");
  ASSERT_EQ(terminal.wait_for_exit(), 0);
  Screen screen = terminal.screen();
  SCOPED_TRACE(screen.dump());

  const std::string name = BoardFiles{}.bbs_name;
  EXPECT_EQ(screen.text(8), " " + name + "  Presents: BBS Tips and Advice!");
  EXPECT_TRUE(screen.shows(8, 2, name, yellow));
  EXPECT_TRUE(screen.shows(8, 2 + static_cast<int>(name.size()), "  Presents: BBS Tips and Advice!", white));

  const std::string rule = as_shown(std::string(77, '\xCD'));
  for (int row : {9, 14}) {
    EXPECT_EQ(screen.text(row), rule) << "row " << row;
    EXPECT_TRUE(screen.shows(row, 1, rule, light_blue)) << "row " << row;
  }

  std::vector<int> blank{1, 2, 3, 4, 5, 6, 7, 10, 16, 17, 19, 20, 21, 22, 23, 24, 25};
  std::vector<expected::NumberedLine> lines = sample_lines(tip_lines);
  if (lines.empty()) blank.insert(blank.end(), {11, 12, 13});
  for (const auto& [number, text] : lines) {
    int which = (number - 1) % 3;
    int row = 11 + which;
    // The first two lines start in column 2; the third in column 1, in the
    // colour the second left.
    int column = which < 2 ? 2 : 1;
    std::string shown = as_shown(text);
    EXPECT_TRUE(screen.shows(row, column, shown, cyan)) << "row " << row;
    std::string whole_row = std::string(static_cast<std::size_t>(column - 1), ' ') + shown;
    whole_row.erase(whole_row.find_last_not_of(' ') + 1);
    EXPECT_EQ(screen.text(row), whole_row);
  }

  const std::string credit = expected::credit_text();
  EXPECT_EQ(screen.text(15), credit);
  EXPECT_TRUE(screen.shows(15, 1, credit, light_grey));
  EXPECT_TRUE(screen.shows(15, 2, "Sagelet"));
  EXPECT_EQ(screen.text(18), "@MORE@");
  EXPECT_TRUE(screen.shows(18, 1, "@MORE@", white));
  for (int row : blank) EXPECT_EQ(screen.text(row), "") << "row " << row;
}

TEST(AnsiPicture, WorkedExampleShowsEveryPieceInItsRowAndColour) { expect_picture("2026-12-22 00:06:00", {1, 2, 3}); }

TEST(AnsiPicture, TipTwelveShowsLikeTheFirst) { expect_picture("2026-12-22 02:50:00", {34, 35, 36}); }

TEST(AnsiPicture, WithoutATipTheTipRowsStayEmpty) { expect_picture("2026-12-22 00:15:00.00", {}); }

}  // namespace
