// What the whole-program tests share: the texts the programs show and the
// screens they should write for the sample board.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/board.h"
#include "testsupport/expected_screens.h"
#include "testsupport/fifo.h"
#include "testsupport/frozen_clock.h"
#include "testsupport/programs.h"
#include "testsupport/screen.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "testsupport/tmux_terminal.h"

namespace program_fixture {

using namespace testsupport;

inline const std::string banner_title = "Sagelet (without rice)  (V 1.0)       08-15-1993";
inline const std::string banner_credit = " By:  Pelmorandix         (555) 014-1993  (BBS)";
inline const std::string mono_announcement = "Generating MONO screen.";
inline const std::string ansi_announcement = "Generating ANSI screen.";
inline const std::string key_prompt = "Hit any key to return to system";

// The exit status of an end by an error is its number; here by message.
inline int status_of(std::string_view message) {
  static const std::map<std::string_view, int> numbers{
      {"Bad file name or number", 52}, {"File not found", 53},         {"Disk full", 61},
      {"Input past end of file", 62},  {"Bad file name", 64},          {"Too many files", 67},
      {"Permission denied", 70},       {"Path/File access error", 75}, {"Path not found", 76},
  };
  return numbers.at(message);
}
// After a break, as shells report an interrupted program.
inline constexpr int status_after_break = 130;

// The sample tips file's lines as the screens carry them.
inline std::vector<expected::NumberedLine> sample_lines(std::initializer_list<int> numbers) {
  std::vector<expected::NumberedLine> out;
  for (int n : numbers) out.emplace_back(n, expected::tip_line(sample_tip_texts()[static_cast<std::size_t>(n - 1)]));
  return out;
}

inline std::string sample_plain(std::initializer_list<int> numbers, const BoardFiles& files = {}) {
  return expected::plain_screen(files.bbs_name, sample_lines(numbers));
}

inline std::string sample_ansi(std::initializer_list<int> numbers, const BoardFiles& files = {}) {
  return expected::ansi_screen(files.bbs_name, sample_lines(numbers));
}

// What a run with standard output redirected writes there.
inline std::string console_lines(const std::vector<std::string>& lines) { return crlf_lines(lines); }

// The error line of SGLT10-2 for a message, the location left open: two
// groups of four upper-case hexadecimal digits.
inline bool is_error_line(const std::string& line, const std::string& message) {
  const std::string where = message + " in line No line number in module SGLT10-2 at address ";
  if (line.size() != where.size() + 9 || line.compare(0, where.size(), where) != 0) return false;
  std::string location = line.substr(where.size());
  for (std::size_t i = 0; i < location.size(); ++i) {
    char c = location[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex) return false;
  }
  return true;
}

// The names in a directory, hidden ones included.
inline std::set<std::string> names_in(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Rows that show nothing at all.
inline void expect_blank_rows(const Screen& screen, std::initializer_list<int> rows) {
  for (int row : rows) EXPECT_EQ(screen.text(row), "") << "row " << row << "\n" << screen.dump();
}

// The terminal after an end: cursor where it should be and visible, modes
// as found, typed keys shown again in the terminal's own colours.
inline void expect_terminal_restored(const Terminal& terminal, int row, int column = 1) {
  EXPECT_EQ(terminal.cursor(), (Cursor{row, column, true}));
  EXPECT_TRUE(terminal.modes_restored());
}

inline void expect_echo_restored(const Terminal& terminal, int row, int column = 1) {
  EXPECT_EQ(terminal.type_line_after_end("echo"), "echo");
  Screen screen = terminal.screen();
  EXPECT_TRUE(screen.shows(row, column, "echo", -1)) << screen.dump();
  EXPECT_EQ(screen.cell(row, column).background, -1);
  EXPECT_FALSE(screen.cell(row, column).bold || screen.cell(row, column).blink);
}

// With the program held in a read or write on the FIFO: Ctrl-C, then the
// test's end reads or takes what it needs so that the program goes on to
// its next break check. What the program wrote to the FIFO after its
// filling.
inline std::string break_while_blocked(const Terminal& terminal, FifoEnd& fifo, const std::filesystem::path& path,
                                       std::string_view rest_of_input = {}) {
  EXPECT_TRUE(Terminal::wait_until([&] { return blocked_on_fifo(path); }));
  terminal.press("C-c");
  // The key after Ctrl-C stays unread once the terminal has taken both in:
  // by then the break request is the program's.
  terminal.type("z");
  EXPECT_TRUE(terminal.wait_for_unread_input(1));
  if (!rest_of_input.empty()) {
    fifo.write(rest_of_input);
    fifo.close();
    return {};
  }
  return fifo.read_to_end();
}

// A screen file cut short by a break: whole lines as far as the program had
// come, its first 512-byte block at least.
inline void expect_whole_lines_written(const std::string& written, const std::string& whole) {
  EXPECT_GE(written.size(), 512u);
  EXPECT_LT(written.size(), whole.size());
  EXPECT_EQ(written, whole.substr(0, written.size()));
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n") << "ends inside a line";
}

// Ctrl-C while the pair writes the screen file `screen` of the board, a FIFO
// held full so that the program waits at its first block: "*Break*" over
// the announcement on `row`, the key pause below it, and the file keeps
// whole lines of `whole`.
inline void expect_break_while_writing(const Board& board, std::string_view screen, int row,
                                       const std::string& announcement, const std::string& whole) {
  board.make_fifo(screen);
  FifoEnd screen_file = FifoEnd::reader(board / screen);
  screen_file.fill();
  Terminal terminal(board, program_command(plain_program));
  std::string written = break_while_blocked(terminal, screen_file, board / screen);

  ASSERT_TRUE(terminal.wait_for_text(row + 1, 1, key_prompt)) << terminal.screen().dump();
  // "*Break*" goes where the announcement's cursor move put the teletype.
  EXPECT_EQ(terminal.screen().text(row), std::string(30, ' ') + "*Break*" + announcement.substr(7));
  ASSERT_TRUE(terminal.answer_key_pause());
  ASSERT_EQ(terminal.wait_for_exit(), status_after_break);
  expect_blank_rows(terminal.screen(), {row + 2, row + 3});
  expect_terminal_restored(terminal, row + 3);
  expect_whole_lines_written(written, whole);
}

}  // namespace program_fixture
