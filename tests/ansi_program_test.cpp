// SGLT10-2 as a sysop meets it: after SGLT10-1's hand-off or on its own,
// writing the ANSI screen or stopping with its error report. How each
// fault ends it is the fault table's (fault_table_test.cpp); here, where
// the report goes and what it tells.
#include <gtest/gtest.h>

#include <set>

#include "testsupport/program_fixture.h"

namespace {

using namespace program_fixture;

// The text between "at address " and the end of the line.
std::string location_of(const std::string& line) { return line.substr(line.rfind(' ') + 1); }

// ---------------------------------------------------------------- redirected

TEST(AnsiProgramRedirected, AloneWritesItsAnnouncementAndTheScreen) {
  Board board;
  RunResult run = run_redirected(board, ansi_program);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, console_lines({ansi_announcement}));
  EXPECT_EQ(board.read("ansi.ans"), sample_ansi({1, 2, 3}));
  // SGLT10-1 did not run, so there is no plain screen.
  EXPECT_FALSE(board.exists("plain.asc"));
}

// The location in the error line tells the failing step: reading the
// configuration, reading the tips, writing the screen.
TEST(AnsiProgramRedirected, TheErrorLineTellsTheFailingStep) {
  // Only the ANSI path is changed, so the configuration and the tips still load and the write is
  // the step that fails.
  BoardFiles missing_directory;
  missing_directory.ansi_screen_path = "missing/ansi.ans";
  struct Case {
    const char* what;
    std::optional<std::string> config, tips;
    std::string message;
  };
  const Case cases[] = {
      {"no sagelet.cfg", std::nullopt, sample_tips_bytes(), "File not found"},
      {"no sagelet.dat", config_bytes(), std::nullopt, "File not found"},
      {"ANSI screen in a missing directory", config_bytes(missing_directory), sample_tips_bytes(), "Path not found"},
  };
  // A set keeps equal locations once, so two steps that reported the same place would leave fewer
  // than three.
  std::set<std::string> locations;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(c.config, c.tips);
    RunResult run = run_redirected(board, ansi_program);
    ASSERT_TRUE(run.output.ends_with("\r\n")) << run.output;
    // With the closing CR LF cut off, the last one left is the one before the error line, and
    // rfind below finds it.
    std::string report = run.output.substr(0, run.output.size() - 2);
    std::string line = report.substr(report.rfind("\r\n") + 2);
    EXPECT_TRUE(is_error_line(line, c.message)) << line;
    locations.insert(location_of(line));
  }
  // The message cannot tell the first two cases apart, as both say "File not found"; the location
  // must.
  EXPECT_EQ(locations.size(), 3u);
}

// With no SGLT10-1.EXE the name is kept all the same: a screen written
// there would be run as a program by the next start from a shell.
TEST(AnsiProgramRedirected, AloneRefusesTheNameOfAMissingFirstProgram) {
  for (const char* path : {"SGLT10-1.EXE", "first.lnk"}) {
    SCOPED_TRACE(path);
    BoardFiles files;
    files.ansi_screen_path = path;
    Board board(config_bytes(files), sample_tips_bytes());
    // With the program gone the link made next dangles, so its name has to be recognised although
    // nothing exists at its end.
    board.remove(plain_program);
    std::filesystem::create_symlink(std::string(plain_program), board / "first.lnk");
    RunResult run = run_redirected(board, ansi_program);
    EXPECT_EQ(run.status, 75) << run.errors;
    std::string before = console_lines({ansi_announcement}) + "\r\n";
    // Guards the length computed below: with no more output than the announcement, the empty line
    // and a closing CR LF, the unsigned subtraction would wrap.
    ASSERT_GT(run.output.size(), before.size() + 2);
    EXPECT_EQ(run.output.substr(0, before.size()), before);
    EXPECT_TRUE(is_error_line(run.output.substr(before.size(), run.output.size() - before.size() - 2),
                              "Path/File access error"))
        << run.output;
    // Opening a dangling link for output would create its target, so the absence of SGLT10-1.EXE
    // shows that the refusal came before the open.
    EXPECT_FALSE(board.exists(plain_program));
    EXPECT_FALSE(board.exists("ansi.ans"));
  }
}

// ---------------------------------------------------------------- terminal

TEST(AnsiProgramOnTerminal, AloneAnErrorBeforeTheAnnouncementReportsBelowTheStartingRow) {
  struct Case {
    const char* what;
    std::optional<std::string> config;
    std::string message;
    int rows;  // that the error line takes
  };
  const Case cases[] = {
      {"no sagelet.cfg", std::nullopt, "File not found", 1},
      {"three-line sagelet.cfg", crlf_lines({"Board", "reserved", "plain.asc"}), "Input past end of file", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(c.config, sample_tips_bytes());
    // The program starts with the cursor at row 5, column 8.
    Terminal terminal(board, program_command(ansi_program), "printf '\\033[5;1Hsysop> '");
    // The error line starts on row 6, below the prompt, and one blank row follows it: a line of
    // one row puts the key prompt on row 8, a line of two rows on row 9.
    int key_row = 7 + c.rows;
    ASSERT_TRUE(terminal.wait_for_text(key_row, 1, key_prompt)) << terminal.screen().dump();
    Screen screen = terminal.screen();
    // A message wider than the terminal runs on into row 7, so both rows are joined before the
    // check.
    std::string line = screen.text(6) + (c.rows == 2 ? screen.text(7) : "");
    EXPECT_TRUE(is_error_line(line, c.message)) << screen.dump();
    if (c.rows == 2) {
      // text() drops trailing spaces, as row 5 shows, so a full 80 proves that the join lost none.
      EXPECT_EQ(screen.text(6).size(), 80u);
    }
    EXPECT_EQ(screen.text(5), "sysop>");
    expect_blank_rows(screen, {1, 4, 6 + c.rows, key_row + 1, 12, 13});
    ASSERT_TRUE(terminal.answer_key_pause());
    ASSERT_EQ(terminal.wait_for_exit(), status_of(c.message));
    expect_terminal_restored(terminal, key_row + 1);
    EXPECT_FALSE(board.exists("ansi.ans"));
  }
}

TEST(AnsiProgramOnTerminal, InputRedirectedTheReportStillGoesToTheConsoleWithoutKeyPause) {
  BoardFiles files;
  files.ansi_screen_path = "missing/ansi.ans";
  Board board(config_bytes(files), sample_tips_bytes());
  // Starts SGLT10-1, so the pair runs up to the second program's failing write. With input from
  // /dev/null no key can come, and the run has to end by itself.
  Terminal terminal(board, program_command(plain_program) + " < /dev/null");
  ASSERT_EQ(terminal.wait_for_exit(), 76);
  Screen screen = terminal.screen();
  EXPECT_TRUE(screen.shows(11, 31, mono_announcement, light_grey));
  EXPECT_TRUE(screen.shows(12, 31, ansi_announcement, light_blue));
  EXPECT_TRUE(is_error_line(screen.text(13), "Path not found")) << screen.dump();
  // Row 15, two below the error line, is where the key prompt would stand.
  expect_blank_rows(screen, {14, 15, 16});
  expect_terminal_restored(terminal, 15);
  // The first program finished its screen before the hand-off, and the later error leaves it
  // alone.
  EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
}

TEST(AnsiProgramOnTerminal, KeysTypedAheadNeitherShowNorAnswerTheKeyPause) {
  BoardFiles files;
  files.ansi_screen_path = "missing/ansi.ans";
  Board board(config_bytes(files), std::nullopt);
  // The FIFO takes the place of the tips file and holds the program in its reading step until the
  // test sends the bytes, which gives a fixed moment for typing ahead.
  board.make_fifo("sagelet.dat");
  Terminal terminal(board, program_command(ansi_program), "printf 'sysop> '");
  FifoEnd tips = FifoEnd::writer(board / "sagelet.dat");
  ASSERT_TRUE(Terminal::wait_until([&] { return blocked_on_fifo(board / "sagelet.dat"); }));
  terminal.type("abc");
  // The three keys must be waiting before the program goes on; if they came later, they could
  // reach the key pause as real answers.
  ASSERT_TRUE(terminal.wait_for_unread_input(3));
  tips.write(sample_tips_bytes());
  // The reader gets its end of file only when the writing end is closed.
  tips.close();
  // Still showing the prompt means that none of the typed keys has answered it.
  ASSERT_TRUE(terminal.wait_for_text(15, 1, key_prompt)) << terminal.screen().dump();
  // A key that sends several bytes is one press.
  ASSERT_TRUE(terminal.answer_key_pause("Up"));
  ASSERT_EQ(terminal.wait_for_exit(), 76);
  Screen screen = terminal.screen();
  EXPECT_EQ(screen.text(1), "sysop>");
  EXPECT_TRUE(screen.shows(12, 31, ansi_announcement, light_blue));
  EXPECT_TRUE(is_error_line(screen.text(13), "Path not found")) << screen.dump();
  for (int row = 1; row <= screen_rows; ++row) EXPECT_EQ(screen.text(row).find("abc"), std::string::npos);
  expect_terminal_restored(terminal, 17);
  // Neither the typed-ahead keys nor the rest of the key's bytes are left.
  expect_echo_restored(terminal, 17);
}

TEST(AnsiProgramOnTerminal, OutputRedirectedFromATerminalTakesTheReportAndWaitsForNoKey) {
  Board board(std::nullopt, sample_tips_bytes());
  Terminal terminal(board, program_command(ansi_program, {}, "report.txt"));
  // No key is sent, so a program that waited for one would not get to its end.
  ASSERT_EQ(terminal.wait_for_exit(), 53);
  std::string report = board.read("report.txt").value_or("");
  // CR LF, an error line of 77 bytes and CR LF. The size is asserted first because the offsets
  // below rely on it.
  ASSERT_EQ(report.size(), 2u + 77u + 2u);
  EXPECT_EQ(report.substr(0, 2), "\r\n");
  EXPECT_TRUE(is_error_line(report.substr(2, 77), "File not found")) << report;
  EXPECT_EQ(report.substr(79), "\r\n");
  Screen screen = terminal.screen();
  // With the report in the file, the terminal must show nothing at all.
  for (int row = 1; row <= screen_rows; ++row) EXPECT_EQ(screen.text(row), "") << screen.dump();
  EXPECT_TRUE(terminal.modes_restored());
  EXPECT_TRUE(terminal.cursor().visible);
}

TEST(AnsiProgramOnTerminal, CtrlCWhileTheAnsiScreenIsWrittenKeepsTheLinesWritten) {
  // The first block ends inside the rule, or inside the cursor sequence
  // that begins the bottom rule's line.
  for (std::size_t name_length : {18u, 66u}) {
    // With 18 bytes of name the bottom rule's line begins after 461 bytes, with 66 after 509, so a
    // block of 512 ends 51 or 3 bytes into that line.
    SCOPED_TRACE(name_length);
    BoardFiles files;
    files.bbs_name = std::string(name_length, 'N');
    Board board(config_bytes(files), sample_tips_bytes());
    expect_break_while_writing(board, "ansi.ans", 12, ansi_announcement, sample_ansi({1, 2, 3}, files));
    // This screen was complete before the hand-off, so the break does not touch it.
    EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}, files));
  }
}

TEST(AnsiProgramOnTerminal, AloneWithTheCursorOnRow25ScrollsTheTextAreaOnly) {
  Board board;
  // The H before "old row" ends the cursor sequence, so row N is filled with "old row N". The
  // cursor is then left on row 25.
  Terminal terminal(board, program_command(ansi_program),
                    "for row in $(seq 1 25); do printf '\\033[%d;1Hold row %d' $row $row; done; "
                    "printf '\\033[25;1H'");
  ASSERT_EQ(terminal.wait_for_exit(), 0);
  Screen screen = terminal.screen();
  // The text area has moved up by one: row 1 shows old row 2, row 23 shows old row 24, row 24 is
  // empty and row 25 stays as it was.
  for (int row = 1; row <= 23; ++row) {
    if (row == 12) continue;
    EXPECT_EQ(screen.text(row), "old row " + std::to_string(row + 1)) << screen.dump();
  }
  // Ten characters of the old row and 20 spaces put the announcement at column 31; the rest of the
  // row is kept.
  EXPECT_EQ(screen.text(12), "old row 13" + std::string(20, ' ') + ansi_announcement);
  EXPECT_TRUE(screen.shows(12, 31, ansi_announcement, light_blue));
  EXPECT_EQ(screen.text(24), "");
  EXPECT_EQ(screen.text(25), "old row 25");
  expect_terminal_restored(terminal, 13);
  EXPECT_EQ(board.read("ansi.ans"), sample_ansi({1, 2, 3}));
  expect_echo_restored(terminal, 13);
}

}  // namespace
