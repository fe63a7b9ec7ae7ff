// The harness reads what a terminal shows, and cleans up after the
// programs it runs; these check that it reads it right and removes nothing
// of another's, so that a failing program test points at the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "testsupport/board.h"
#include "testsupport/frozen_clock.h"
#include "testsupport/programs.h"
#include "testsupport/screen.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "testsupport/tmux_terminal.h"

namespace {

using namespace testsupport;

TEST(CaptureParsing, ColoursCarryOverFromRowToRow) {
  Screen screen = parse_capture(
      "\x1b[40m  \x1b[97mAB\n"
      "  C\n"
      "\x1b[39m\x1b[49mD\x1b[1m\x1b[34mE\x1b[0m\xE2\x95\x90"
      "F\n");
  EXPECT_EQ(screen.text(1), "  AB");
  EXPECT_EQ(screen.cell(1, 1).background, black);
  EXPECT_EQ(screen.cell(1, 1).foreground, -1);
  EXPECT_TRUE(screen.shows(1, 3, "AB", white));
  // No sequence on row 2: it keeps the colours row 1 ended in.
  EXPECT_TRUE(screen.shows(2, 3, "C", white));
  EXPECT_EQ(screen.cell(2, 3).background, black);
  EXPECT_TRUE(screen.shows(3, 1, "D", -1));
  // Bold blue is seen as light blue; a UTF-8 character is one cell.
  EXPECT_TRUE(screen.shows(3, 2, "E", light_blue));
  EXPECT_TRUE(screen.shows(3, 3,
                           "\xE2\x95\x90"
                           "F",
                           -1));
  EXPECT_EQ(screen.text(25), "");
}

TEST(CaptureParsing, ReadsExtendedColoursAndSkipsOtherSequences) {
  Screen screen = parse_capture("\x1b[38;5;196;48;2;1;2;3mA\x1b]8;;file:///x\x1b\\B\x1b[0m\x1b(BC");
  EXPECT_EQ(screen.cell(1, 1).foreground, 196);
  EXPECT_GT(screen.cell(1, 1).background, 255);
  EXPECT_EQ(screen.text(1), "ABC");
  EXPECT_EQ(screen.cell(1, 3).foreground, -1);
}

TEST(TerminalHarness, ShowsRowsColoursCursorAndExitStatus) {
  Board board(std::nullopt, std::nullopt, false);
  Terminal terminal(board, "printf '\\033[25;80HZ\\033[5;10H\\033[1;33mYellow\\033[0m\\033[?25l'; (exit 3)",
                    "printf 'before'");
  ASSERT_EQ(terminal.wait_for_exit(), 3);
  Screen screen = terminal.screen();
  EXPECT_EQ(screen.text(1), "before");
  EXPECT_TRUE(screen.shows(5, 10, "Yellow", yellow)) << screen.dump();
  EXPECT_TRUE(screen.shows(25, 80, "Z"));
  EXPECT_EQ(terminal.cursor(), (Cursor{5, 16, false}));
  EXPECT_TRUE(terminal.modes_restored());
  EXPECT_EQ(terminal.type_line_after_end("typed"), "typed");
  EXPECT_TRUE(terminal.screen().shows(5, 16, "typed", -1));
}

TEST(TerminalHarness, ShellSurvivesCtrlC) {
  Board board(std::nullopt, std::nullopt, false);
  Terminal terminal(board, "printf ready; sleep 60");
  ASSERT_TRUE(terminal.wait_for_text(1, 1, "ready"));
  terminal.press("C-c");
  EXPECT_EQ(terminal.wait_for_exit(), 130);
}

// When the file last changed, as remove_faketime_state reads it.
StateTime changed_at(const std::filesystem::path& file) {
  struct stat facts {};
  if (::lstat(file.c_str(), &facts) != 0) ADD_FAILURE() << "no " << file;
  return std::chrono::seconds(facts.st_ctim.tv_sec) + std::chrono::nanoseconds(facts.st_ctim.tv_nsec);
}

// Sleeps until faketime_state_now() is past the moment: a tick of the coarse
// clock at most, where a fixed pause would guess at its length.
void wait_past(StateTime moment) {
  timespec tick{};
  ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
  while (faketime_state_now() <= moment) {
    StateTime wake = moment + std::chrono::seconds(tick.tv_sec) + std::chrono::nanoseconds(tick.tv_nsec);
    timespec at{static_cast<time_t>(wake.count() / 1'000'000'000), static_cast<long>(wake.count() % 1'000'000'000)};
    ::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
  }
}

// State that was there before a run began belongs to an earlier process
// of the same number, perhaps another suite's: the run keeps it, and
// removes what it made itself.
TEST(FaketimeCleanUp, RemovesWhatTheRunMadeAndKeepsWhatWasThere) {
  // Above the kernel's highest process number (4194304), so that no process
  // can be given it, and this test's own, so that suites at once never
  // share its files.
  const int pid = 4194304 + ::getpid();
  const std::filesystem::path shm = "/dev/shm/faketime_shm_" + std::to_string(pid),
                              sem = "/dev/shm/sem.faketime_sem_" + std::to_string(pid);
  write_file(shm, "earlier");
  write_file(sem, "earlier");
  // A file made within the same tick as the run's start counts as the run's:
  // the run starts once the clock that stamps files has passed theirs.
  wait_past(std::max(changed_at(shm), changed_at(sem)));
  remove_faketime_state(pid, faketime_state_now());
  EXPECT_TRUE(std::filesystem::exists(shm));
  EXPECT_TRUE(std::filesystem::exists(sem));

  std::filesystem::remove(sem);
  StateTime began = faketime_state_now();
  write_file(sem, "this run's");
  remove_faketime_state(pid, began);
  EXPECT_TRUE(std::filesystem::exists(shm));
  EXPECT_FALSE(std::filesystem::exists(sem));
  std::filesystem::remove(shm);
}

// A terminal run's shell cleans up after a program that handed itself
// over, as another user (nobody), in a /dev/shm and process numbers of its
// own: with another user's state at every number the run may be given, it
// keeps that state and says nothing; with none there, it leaves nothing.
TEST(FaketimeCleanUp, ATerminalRunRemovesItsOwnStateAndSaysNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "a /dev/shm of its own and another user need root";
  if (run_command({"unshare", "--mount", "--pid", "--fork", "true"}, {}).status != 0) {
    GTEST_SKIP() << "this system refuses private mount and process namespaces (unshare)";
  }
  TempDir place;
  std::filesystem::permissions(place.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
  // A shell script: the shell is loaded with libfaketime, then replaced.
  write_file(place / "handover", "#!/bin/sh\nexec /bin/echo handed over\n", true);
  std::filesystem::permissions(place / "handover",
                               std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  const std::string run =
      "setpriv --reuid=nobody --regid=nogroup --clear-groups " + program_command("handover") + " 2>&1";
  const std::string script =
      "mount -t tmpfs -o mode=1777 sagelet /dev/shm || exit 99\n"
      "i=1; while [ $i -le 2000 ]; do : > /dev/shm/faketime_shm_$i; : > /dev/shm/sem.faketime_sem_$i; i=$((i+1)); "
      "done\n"
      "cd " +
      shell_quoted(place.path()) + " || exit 99\n" + run +
      "\necho \"left $(ls /dev/shm | wc -l)\"\nrm -f /dev/shm/*\n" + run + "\necho \"left $(ls /dev/shm | wc -l)\"\n";
  RunResult result = run_command({"unshare", "--mount", "--pid", "--fork", "sh", "-c", script},
                                 {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
  ASSERT_NE(result.status, 99) << result.output;
  EXPECT_EQ(result.output, "handed over\nleft 4000\nhanded over\nleft 0\n");
}

}  // namespace
