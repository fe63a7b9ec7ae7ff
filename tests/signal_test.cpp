// A signal from outside, at the key pause or in the middle of writing a
// screen: the terminal is given back as found, an unfinished screen file
// is removed, and the program ends by that signal, so its caller sees it.
// The pane's shell is dash, which puts nothing back on the terminal itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "testsupport/program_fixture.h"

namespace {

using namespace program_fixture;
namespace fs = std::filesystem;

// SGLT10-2 stops at the key pause: its ANSI screen directory is missing.
Board board_that_stops_at_the_key_pause() {
  BoardFiles files;
  files.ansi_screen_path = "missing/ansi.ans";
  return Board(config_bytes(files), sample_tips_bytes());
}

struct Ending {
  const char* name;
  int signal;
};

TEST(Signals, EachEndingSignalAtTheKeyPauseGivesTheTerminalBackAsFound) {
  const Ending endings[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    Board board = board_that_stops_at_the_key_pause();
    const std::set<std::string> before = names_in(board.path());
    // No core file from SIGQUIT: the board directory must stay as it was.
    Terminal terminal(board, program_command(ansi_program), "ulimit -c 0", dash);
    ASSERT_TRUE(terminal.wait_for_text(15, 1, key_prompt)) << terminal.screen().dump();
    ASSERT_TRUE(terminal.wait_for_key_wait());
    EXPECT_FALSE(terminal.cursor().visible);
    int pid = process_running(board / ansi_program);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, ending.signal), 0);
    ASSERT_EQ(terminal.wait_for_exit(), 128 + ending.signal) << terminal.screen().dump();
    EXPECT_EQ(terminal.all_modes_now(), terminal.all_modes_found());
    EXPECT_TRUE(terminal.modes_restored());
    EXPECT_TRUE(terminal.cursor().visible);
    // The shell's next line shows what is typed, in the terminal's colours.
    Cursor cursor = terminal.cursor();
    expect_echo_restored(terminal, cursor.row, cursor.column);
    EXPECT_EQ(names_in(board.path()), before);
  }
}

// Started with SIGHUP ignored (nohup), the program keeps it ignored.
TEST(Signals, ASignalIgnoredAtStartStaysIgnored) {
  Board board = board_that_stops_at_the_key_pause();
  Terminal terminal(board, program_command(ansi_program), "trap '' HUP", dash);
  ASSERT_TRUE(terminal.wait_for_text(15, 1, key_prompt)) << terminal.screen().dump();
  ASSERT_TRUE(terminal.wait_for_key_wait());
  int pid = process_running(board / ansi_program);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  // Still waiting for its key, with the terminal its own.
  ASSERT_TRUE(terminal.wait_for_key_wait());
  EXPECT_FALSE(terminal.cursor().visible);
  ASSERT_TRUE(terminal.answer_key_pause());
  ASSERT_EQ(terminal.wait_for_exit(), status_of("Path not found")) << terminal.screen().dump();
  EXPECT_EQ(terminal.all_modes_now(), terminal.all_modes_found());
}

// Stopped at the key pause (as by Ctrl-Z), the terminal is the shell's as it
// was; continued, one key still ends the pause, unseen.
TEST(Signals, StoppedAtTheKeyPauseTheTerminalIsGivenBackAndTakenAgainOnContinuing) {
  Board board = board_that_stops_at_the_key_pause();
  // Job control, so that the shell takes the terminal while the job stands
  // stopped, reads a line, and continues the job in the foreground.
  Terminal terminal(board, program_command(ansi_program) + "; IFS= read -r go; fg >/dev/null", "set -m", dash);
  ASSERT_TRUE(terminal.wait_for_text(15, 1, key_prompt)) << terminal.screen().dump();
  ASSERT_TRUE(terminal.wait_for_key_wait());
  int pid = process_running(board / ansi_program);
  ASSERT_GT(pid, 0);
  // The stop key sends its signal to the whole foreground job.
  ASSERT_EQ(::kill(-::getpgid(pid), SIGTSTP), 0);
  ASSERT_TRUE(Terminal::wait_until([&] { return process_stopped(pid); }));
  ASSERT_TRUE(Terminal::wait_until([&] { return terminal.all_modes_now() == terminal.all_modes_found(); }))
      << terminal.all_modes_now();
  EXPECT_TRUE(terminal.cursor().visible);

  // The shell reads a line as ever, shown as typed; then fg.
  terminal.type("go on");
  terminal.press("Enter");
  ASSERT_TRUE(terminal.wait_for_key_wait()) << terminal.all_modes_now();
  EXPECT_FALSE(process_stopped(pid));
  ASSERT_TRUE(Terminal::wait_until([&] { return !terminal.cursor().visible; }));
  ASSERT_TRUE(terminal.answer_key_pause());
  ASSERT_EQ(terminal.wait_for_exit(), status_of("Path not found")) << terminal.screen().dump();
  EXPECT_EQ(terminal.all_modes_now(), terminal.all_modes_found());
  EXPECT_TRUE(terminal.cursor().visible);
  Screen screen = terminal.screen();
  bool shown = false;
  for (int row = 1; row <= screen_rows; ++row) shown = shown || screen.text(row).find("go on") != std::string::npos;
  EXPECT_TRUE(shown) << screen.dump();
}

// Stopped at any moment of the key pause, also in the brief wait before it
// takes the keyboard, and continued in the background, the run is refused
// the terminal's input instead of being stopped for it: the pause ends as at
// a key, and the run with it, instead of stopping for good at its change of
// the terminal's modes ("Stopped (tty output)").
TEST(Signals, StoppedInTheKeyPauseAndContinuedInTheBackgroundTheRunEnds) {
  struct Moment {
    std::string name;
    int delay_ms;  // after the prompt shows; -1: once it waits for the key
  };
  const Moment moments[] = {{"0 ms into the key pause", 0},
                            {"20 ms into the key pause", 20},
                            {"50 ms into the key pause", 50},
                            {"90 ms into the key pause", 90},
                            {"while it waits for the key", -1}};
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    Board board = board_that_stops_at_the_key_pause();
    Terminal terminal(board, program_command(ansi_program) + "; IFS= read -r go; bg >/dev/null; wait %1", "set -m",
                      dash);
    ASSERT_TRUE(terminal.wait_for_text(15, 1, key_prompt)) << terminal.screen().dump();
    if (moment.delay_ms < 0) {
      ASSERT_TRUE(terminal.wait_for_key_wait());
    }
    int pid = process_running(board / ansi_program);
    ASSERT_GT(pid, 0);
    if (moment.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(moment.delay_ms));
    ASSERT_EQ(::kill(-::getpgid(pid), SIGTSTP), 0);
    ASSERT_TRUE(Terminal::wait_until([&] { return process_stopped(pid); }));
    terminal.type("go on");
    terminal.press("Enter");
    ASSERT_EQ(terminal.wait_for_exit(), status_of("Path not found")) << terminal.screen().dump();
    EXPECT_EQ(terminal.all_modes_now(), terminal.all_modes_found());
    Screen screen = terminal.screen();
    for (int row = 1; row <= screen_rows; ++row) EXPECT_EQ(screen.text(row).find("Stopped"), std::string::npos) << row;
  }
}

// Stopped while it writes the plain screen and continued in the background
// (bg), SGLT10-1 goes on to the end, and SGLT10-2 after it, without touching
// the terminal's modes again, which would stop it once more (SIGTTOU).
TEST(Signals, StoppedAndContinuedInTheBackgroundTheRunGoesOnToTheEnd) {
  Board board;
  board.make_fifo("plain.asc");
  FifoEnd screen = FifoEnd::reader(board / "plain.asc");
  screen.fill();
  Terminal terminal(board, program_command(plain_program) + "; IFS= read -r go; bg >/dev/null; wait %1", "set -m",
                    dash);
  ASSERT_TRUE(Terminal::wait_until([&] { return blocked_on_fifo(board / "plain.asc"); }));
  int pid = process_running(board / plain_program);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(-::getpgid(pid), SIGTSTP), 0);
  ASSERT_TRUE(Terminal::wait_until([&] { return process_stopped(pid); }));
  // The shell reads a line and continues the job in the background; then
  // the screen is taken.
  terminal.type("go on");
  terminal.press("Enter");
  ASSERT_TRUE(Terminal::wait_until([&] { return !process_stopped(pid); }));
  EXPECT_EQ(screen.read_to_end(), sample_plain({1, 2, 3}));
  ASSERT_EQ(terminal.wait_for_exit(), 0) << terminal.screen().dump();
  EXPECT_EQ(terminal.all_modes_now(), terminal.all_modes_found());
  EXPECT_TRUE(terminal.modes_restored());
  EXPECT_EQ(board.read("ansi.ans"), sample_ansi({1, 2, 3}));
}

// strace delivers the signal as SGLT10-2 hands the first block of its
// screen to the new file; the old screen must stay and nothing else be left.
TEST(Signals, AnEndWhileTheScreenIsWrittenLeavesTheOldScreenAndNothingElse) {
  // No core file from SIGQUIT: the board directory must stay as it was.
  rlimit no_core;
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &no_core), 0);
  no_core.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  const Ending endings[] = {{"SIGTERM", SIGTERM},
                            {"SIGHUP", SIGHUP},
                            {"SIGQUIT", SIGQUIT},
                            {"SIGPIPE", SIGPIPE},
                            {"SIGINT, a break", SIGINT}};
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    Board board;
    board.write("ansi.ans", "yesterday's screen\r\n");
    const std::set<std::string> before = names_in(board.path());
    RunOptions options;
    // The first write is the announcement, the second the screen's block.
    options.wrapper = {
        "strace", "-qq",         "-o", "/dev/null",
        "-e",     "trace=write", "-e", "inject=write:signal=" + std::to_string(ending.signal) + ":when=2"};
    RunResult run = run_redirected(board, ansi_program, options);
    EXPECT_EQ(run.status, ending.signal == SIGINT ? status_after_break : 128 + ending.signal) << run.errors;
    EXPECT_EQ(run.output, console_lines({ansi_announcement}) + (ending.signal == SIGINT ? "*Break*" : ""));
    EXPECT_EQ(board.read("ansi.ans"), "yesterday's screen\r\n");
    EXPECT_EQ(names_in(board.path()), before);
  }
}

// Whether the file system of the directory takes a file with no name
// (O_TMPFILE), which a SIGKILL cannot leave behind.
bool takes_unnamed_files(const fs::path& directory) {
  int probe = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

// A SIGKILL, which no handler sees, at each step around the screen: the old
// screen stays whole or the new one stands whole in its place. Where the
// file system takes unnamed files, a file killed while being written leaves
// no name; only a kill between the two steps that put a finished file in
// place can leave it under its hidden name, and the next run after the hour
// clears it, as it clears what a run on any file system left.
TEST(Signals, ASigkillAtAnyStepLeavesTheOldScreenOrTheNewAndNothingTheNextRunKeeps) {
  Board reference;
  ASSERT_EQ(run_redirected(reference, ansi_program).status, 0);
  const std::string new_screen = reference.read("ansi.ans").value_or("");
  const std::string old_screen = "yesterday's screen\r\n";
  Board board;
  board.write("ansi.ans", old_screen);
  const std::set<std::string> before = names_in(board.path());
  const bool unnamed = takes_unnamed_files(board.path());
  const char* steps[] = {"openat", "write", "fchown", "fchmod", "linkat", "close", "rename"};
  for (const char* step : steps) {
    for (int when = 1; when <= 4; ++when) {
      SCOPED_TRACE(std::string(step) + " " + std::to_string(when));
      RunOptions options;
      options.wrapper = {"strace", "-qq",
                         "-o",     "/dev/null",
                         "-e",     std::string("inject=") + step + ":signal=KILL:when=" + std::to_string(when)};
      run_redirected(board, ansi_program, options);
      std::string screen = board.read("ansi.ans").value_or("(none)");
      EXPECT_TRUE(screen == old_screen || screen == new_screen) << screen;
      for (const std::string& name : names_in(board.path())) {
        if (before.count(name)) continue;
        EXPECT_TRUE(name.starts_with(".ansi.ans.")) << name;
        // Elsewhere a kill while it is written leaves the file unfinished.
        if (!unnamed) continue;
        EXPECT_EQ(board.read(name).value_or(""), new_screen) << name << " is unfinished";
        if (unnamed && !(std::string_view(step) == "close" || std::string_view(step) == "rename")) {
          ADD_FAILURE() << name << " left by a kill before the file was complete";
        }
      }
      board.write("ansi.ans", old_screen);
    }
  }
  // An hour on, the first run clears what is left. The run's clock stands
  // still at the worked example's time: the files are made older than that.
  const auto long_ago = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{1990} / 1 / 1}});
  for (const std::string& name : names_in(board.path())) fs::last_write_time(board / name, long_ago);
  ASSERT_EQ(run_redirected(board, ansi_program).status, 0);
  EXPECT_EQ(names_in(board.path()), before);
  EXPECT_EQ(board.read("ansi.ans"), new_screen);
}

}  // namespace
