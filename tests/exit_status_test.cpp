// What a timer or a board's event runner learns from a run: the exit status
// tells each kind of end from the others.
#include <gtest/gtest.h>

#include <functional>

#include "testsupport/program_fixture.h"

namespace {

using namespace program_fixture;

// One row of the table: prepare changes a fresh board into the one the case needs, then program
// runs on it and must end with status.
struct End {
  const char* what;
  std::string_view program;
  std::function<void(const Board&)> prepare;
  int status;
};

// Changes the ANSI path alone, so SGLT10-1 still finds all it needs and the error comes after the
// hand-off.
BoardFiles with_ansi(std::string path) {
  BoardFiles files;
  files.ansi_screen_path = std::move(path);
  return files;
}

TEST(ExitStatus, EachEndHasItsOwnStatus) {
  // An error's own number is the status, so different causes can share one: 53 stands for a
  // missing configuration, tips file or second program. 255 lies outside the error numbers, which
  // stay below 126. The script's 7 comes back because exec replaces the first program, leaving no
  // one to change it.
  const End ends[] = {
      {"the pair, normal end", plain_program, [](const Board&) {}, 0},
      {"SGLT10-2 alone, normal end", ansi_program, [](const Board&) {}, 0},
      {"quiet end: no sagelet.cfg", plain_program, [](const Board& b) { b.remove("sagelet.cfg"); }, 53},
      {"quiet end: a three-line sagelet.cfg", plain_program,
       [](const Board& b) { b.write("sagelet.cfg", crlf_lines({"Board", "reserved", "plain.asc"})); }, 62},
      {"quiet end: no SGLT10-2.EXE", plain_program, [](const Board& b) { b.remove(ansi_program); }, 53},
      {"error stop alone: no sagelet.dat", ansi_program, [](const Board& b) { b.remove("sagelet.dat"); }, 53},
      {"error stop after the hand-off: a missing directory", plain_program,
       [](const Board& b) { b.write("sagelet.cfg", config_bytes(with_ansi("missing/ansi.ans"))); }, 76},
      {"error stop after the hand-off: a full disk", plain_program,
       [](const Board& b) { b.write("sagelet.cfg", config_bytes(with_ansi("/dev/full"))); }, 61},
      {"error stop after the hand-off: a wildcard", plain_program,
       [](const Board& b) { b.write("sagelet.cfg", config_bytes(with_ansi("ansi?.ans"))); }, 64},
      {"error stop after the hand-off: the screen is the tips file", plain_program,
       [](const Board& b) { b.write("sagelet.cfg", config_bytes(with_ansi("sagelet.dat"))); }, 75},
      {"failed hand-off: no program format", plain_program,
       [](const Board& b) { b.write(ansi_program, std::string(64, 'X'), true); }, 255},
      {"the second program's own status passes through", plain_program,
       [](const Board& b) { b.write(ansi_program, "#!/bin/sh\n# a program header of 28 bytes at least\nexit 7\n", true); },
       7},
  };
  for (const End& end : ends) {
    SCOPED_TRACE(end.what);
    // A new board for each case, so no removed or rewritten file carries over to the next.
    Board board;
    end.prepare(board);
    RunResult run = run_redirected(board, end.program);
    // EXPECT rather than ASSERT lets the remaining cases run after a wrong status.
    EXPECT_EQ(run.status, end.status) << run.output << run.errors;
  }
}

}  // namespace
