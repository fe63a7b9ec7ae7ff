// SGLT10-1 as a sysop runs it: from the board directory, alone or handing
// over to SGLT10-2, with standard output redirected or on a terminal. How
// each fault ends it is the fault table's (fault_table_test.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/program_fixture.h"

namespace {

using namespace program_fixture;

std::vector<std::string> nul_separated(std::string_view words) {
  std::vector<std::string> out;
  while (!words.empty()) {
    std::string_view word = words.substr(0, words.find('\0'));
    out.emplace_back(word);
    words.remove_prefix(std::min(words.size(), word.size() + 1));
  }
  return out;
}

const std::string redirected_pair = console_lines({banner_title, banner_credit, mono_announcement, ansi_announcement});

// ---------------------------------------------------------------- redirected

TEST(PlainProgramRedirected, PairWritesBothScreensAndOnlyItsLines) {
  Board board;
  RunResult run = run_redirected(board, plain_program);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, redirected_pair);
  EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
  EXPECT_EQ(board.read("ansi.ans"), sample_ansi({1, 2, 3}));
}

TEST(PlainProgramRedirected, ReadsNoArgumentsAndNoEnvironment) {
  Board board;
  RunOptions options;
  options.arguments = {"--help", "/?", "other.cfg"};
  options.environment = {"TERM=dumb", "COLUMNS=20", "LINES=5", "PWD=/nowhere", "HOME=/nowhere", "PATH=/nowhere"};
  RunResult run = run_redirected(board, plain_program, options);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, redirected_pair);
  EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
  EXPECT_EQ(board.read("ansi.ans"), sample_ansi({1, 2, 3}));
}

TEST(PlainProgramRedirected, EachScreenShowsTheTipOfItsQuarterHour) {
  struct Case {
    const char* time;
    std::initializer_list<int> lines;
  };
  const Case cases[] = {
      {"2026-12-22 00:00:00.01", {1, 2, 3}},    {"2026-12-22 00:14:59.99", {1, 2, 3}},
      {"2026-12-22 00:15:00.00", {}},           {"2026-12-22 00:15:00.01", {4, 5, 6}},
      {"2026-12-22 02:50:00", {34, 35, 36}},    {"2026-12-22 12:00:00.50", {1, 2, 3}},
      {"2026-12-22 23:59:23.99", {34, 35, 36}}, {"2026-12-22 23:59:30", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    Board board;
    RunOptions options;
    options.frozen_time = c.time;
    RunResult run = run_redirected(board, plain_program, options);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(board.read("plain.asc"), sample_plain(c.lines));
    EXPECT_EQ(board.read("ansi.ans"), sample_ansi(c.lines));
  }
}

TEST(PlainProgramRedirected, TipLinesMissingFromAShortTipsFileAreBlank) {
  Board board(config_bytes(), crlf_lines({"Only line one", "and line two"}));
  RunResult run = run_redirected(board, plain_program);
  EXPECT_EQ(run.status, 0) << run.errors;
  std::vector<expected::NumberedLine> lines{
      {1, expected::tip_line("Only line one")}, {2, expected::tip_line("and line two")}, {3, std::string(76, ' ')}};
  EXPECT_EQ(board.read("plain.asc"), expected::plain_screen(BoardFiles{}.bbs_name, lines));
  EXPECT_EQ(board.read("ansi.ans"), expected::ansi_screen(BoardFiles{}.bbs_name, lines));
}

TEST(PlainProgramRedirected, ReplacesLongerScreensEntirely) {
  Board board;
  board.write("plain.asc", std::string(5000, 'p'));
  board.write("ansi.ans", std::string(5000, 'a'));
  EXPECT_EQ(run_redirected(board, plain_program).status, 0);
  EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
  EXPECT_EQ(board.read("ansi.ans"), sample_ansi({1, 2, 3}));
}

// A copy is another file: it runs once more, writes the plain screen again
// and then finds it would start itself.
TEST(PlainProgramRedirected, HandOffToACopyOfItselfEndsAfterOneMoreRun) {
  Board board;
  board.remove(ansi_program);
  std::filesystem::copy_file(board / plain_program, board / ansi_program);
  RunResult run = run_redirected(board, plain_program);
  EXPECT_EQ(run.status, 75) << run.errors;
  const std::string one_run = console_lines({banner_title, banner_credit, mono_announcement});
  EXPECT_EQ(run.output, one_run + one_run);
  EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
  EXPECT_FALSE(board.exists("ansi.ans"));
}

// A screen file that is a mount point (a file bind mount, as a container's
// file volume is) cannot be renamed over: both screens are written in place,
// into the file mounted there, whether it comes from another file system or
// the board's own, and also on a kernel that cannot tell a mount's root
// (before 5.8), where the rename is tried and refused. Each run has a
// private mount namespace.
TEST(PlainProgramRedirected, ScreensThatAreMountPointsAreWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  if (run_command({"unshare", "-m", "true"}, {}).status != 0) {
    GTEST_SKIP() << "this system refuses a private mount namespace (unshare -m)";
  }
  struct Case {
    const char* what;
    std::string source_directory;  // of the files mounted at the screen paths
    std::string mount_source;      // shell commands that make the directory
    std::string keep;              // and that keep what it holds afterwards
    bool without_statx = false;
  };
  const Case cases[] = {
      {"from another file system", "medium", "mkdir medium kept && mount -t tmpfs sagelet medium", "cp medium/* kept/"},
      {"from the board's file system", "sources", "mkdir sources", ": nothing to keep"},
      {"from the board's file system, on a kernel without statx", "sources", "mkdir sources", ": nothing to keep",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.write("plain.asc", "");
    board.write("ansi.ans", "");
    RunOptions options;
    // Added to the clock's preload, for SGLT10-2 too.
    if (c.without_statx)
      options.wrapper = {"sh", "-c", "LD_PRELOAD=\"$LD_PRELOAD:" SAGELET_STATX_UNAVAILABLE "\" exec \"$0\" \"$@\""};
    const std::string sources = c.source_directory + "/";
    std::string script = c.mount_source + " && : > " + sources + "plain.src && : > " + sources +
                         "ansi.src && mount --bind " + sources + "plain.src plain.asc && mount --bind " + sources +
                         "ansi.src ansi.ans || exit 99\n" + program_command(plain_program, options, "console") +
                         "\nstatus=$?\n" + c.keep + "\nexit $status\n";
    RunResult run =
        run_command({"sh", "-c", "cd " + shell_quoted(board.path()) + " && unshare -m sh -c " + shell_quoted(script)},
                    {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
    ASSERT_NE(run.status, 99) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(board.read("console"), redirected_pair);
    const std::string kept = c.source_directory == "medium" ? "kept/" : sources;
    EXPECT_EQ(board.read(kept + "plain.src"), sample_plain({1, 2, 3}));
    EXPECT_EQ(board.read(kept + "ansi.src"), sample_ansi({1, 2, 3}));
    // The files under the mounts were never touched, and nothing was left
    // beside them.
    EXPECT_EQ(board.read("plain.asc"), "");
    EXPECT_EQ(board.read("ansi.ans"), "");
    std::set<std::string> names{
        "sagelet.cfg", "sagelet.dat", std::string(plain_program), std::string(ansi_program), "plain.asc",
        "ansi.ans",    "console",     c.source_directory};
    if (c.source_directory == "medium") names.insert("kept");
    EXPECT_EQ(names_in(board.path()), names);
  }
}

// A rename refused as busy where no mount is (a network share's sharing
// refusal) is an error of the run, which keeps the old screens whole.
TEST(PlainProgramRedirected, ARenameRefusedAsBusyWithoutAMountKeepsTheOldScreen) {
  Board board;
  board.write("plain.asc", "the old plain screen");
  board.write("ansi.ans", "the old ANSI screen");
  RunOptions options;
  options.wrapper = {"sh", "-c", "LD_PRELOAD=\"$LD_PRELOAD:" SAGELET_RENAME_BUSY "\" exec \"$0\" \"$@\""};
  RunResult run = run_redirected(board, plain_program, options);
  EXPECT_EQ(run.status, status_of("Permission denied")) << run.output;
  EXPECT_EQ(board.read("plain.asc"), "the old plain screen");
  EXPECT_EQ(board.read("ansi.ans"), "the old ANSI screen");
  EXPECT_EQ(names_in(board.path()), (std::set<std::string>{"sagelet.cfg", "sagelet.dat", std::string(plain_program),
                                                           std::string(ansi_program), "plain.asc", "ansi.ans"}));
}

// Only the program's name is tested for the bytes names may not hold, not
// the board directory it is completed with.
TEST(PlainProgramRedirected, HandOffFromADirectoryWhoseNameHoldsWildcardsAndControlBytes) {
  Board board;
  const std::filesystem::path node = board / "node*?\x01\x1b";
  std::filesystem::create_directory(node);
  for (std::string_view name :
       {std::string_view("sagelet.cfg"), std::string_view("sagelet.dat"), plain_program, ansi_program}) {
    std::filesystem::copy(board / name, node / name);
  }
  RunResult run =
      run_command({"sh", "-c", "cd " + shell_quoted(node.string()) + " && " + program_command(plain_program)},
                  {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, redirected_pair);
  EXPECT_EQ(read_file(node / "plain.asc"), sample_plain({1, 2, 3}));
  EXPECT_EQ(read_file(node / "ansi.ans"), sample_ansi({1, 2, 3}));
}

TEST(PlainProgramRedirected, HandOffThatCannotLoadEndsWithItsMessage) {
  struct Case {
    const char* what;
    std::string program;
    std::string message;
  };
  const Case cases[] = {
      {"no program format", std::string(64, 'X'), "\r\nrun-time error R6006\r\n- bad format on exec\r\n"},
      {"missing interpreter", "#!/nonexistent/interpreter\nexit 0\n",
       "\r\nrun-time error R6005\r\n- not enough memory on exec\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.write(ansi_program, c.program, true);
    RunResult run = run_redirected(board, plain_program);
    EXPECT_EQ(run.status, 255) << run.errors;
    EXPECT_EQ(run.output, console_lines({banner_title, banner_credit, mono_announcement}) + c.message);
    EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
  }
}

// ---------------------------------------------------------------- terminal

// The banner of rows 2 and 4 and the first announcement, as the console
// shows them, with everything around them blank.
void expect_plain_picture(const Screen& screen) {
  EXPECT_TRUE(screen.shows(2, 18, banner_title, white)) << screen.dump();
  EXPECT_EQ(screen.text(2), std::string(17, ' ') + banner_title);
  EXPECT_TRUE(screen.shows(4, 18, banner_credit, white)) << screen.dump();
  EXPECT_EQ(screen.text(4), std::string(17, ' ') + banner_credit);
  EXPECT_TRUE(screen.shows(11, 31, mono_announcement, light_grey)) << screen.dump();
  EXPECT_EQ(screen.text(11), std::string(30, ' ') + mono_announcement);
  expect_blank_rows(screen, {1, 3, 5, 6, 7, 8, 9, 10});
}

TEST(PlainProgramOnTerminal, PairLeavesBannerBothAnnouncementsAndBothScreens) {
  Board board;
  // Text on the terminal before the run: the clearing must take all of it.
  Terminal terminal(board, program_command(plain_program),
                    "for row in $(seq 1 25); do printf '\\033[%d;1H\\033[33mold row %d' $row $row; done; "
                    "printf '\\033[25;1H'");
  ASSERT_EQ(terminal.wait_for_exit(), 0);
  Screen screen = terminal.screen();
  expect_plain_picture(screen);
  EXPECT_TRUE(screen.shows(12, 31, ansi_announcement, light_blue)) << screen.dump();
  EXPECT_EQ(screen.text(12), std::string(30, ' ') + ansi_announcement);
  expect_blank_rows(screen, {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25});
  // Cleared to black: the cells before each text show it (the terminal
  // reports no colour for the blank cells after the last text of a row).
  for (int row : {2, 4, 11, 12}) {
    for (int column : {1, 17, 20}) EXPECT_EQ(shown_background(screen.cell(row, column)), black) << row << "," << column;
  }
  expect_terminal_restored(terminal, 13);
  EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
  EXPECT_EQ(board.read("ansi.ans"), sample_ansi({1, 2, 3}));
  expect_echo_restored(terminal, 13);
}

// Started in the background from an interactive shell (cmd &), the pair
// leaves the terminal's modes alone, which would stop it (SIGTTOU), and
// runs as with no terminal for input; the shell's wait sees it end. Its
// console writes go through also where the terminal stops background
// writers (stty tostop).
TEST(PlainProgramOnTerminal, PairStartedInTheBackgroundRunsToTheEnd) {
  struct Case {
    const char* what;
    std::string output_file;  // empty: the console stays the terminal
    bool tostop;
  };
  const Case cases[] = {{"console to a file", "console.log", false},
                        {"console on the terminal", "", false},
                        {"console on a terminal that stops background writers", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    std::string job = program_command(plain_program, {}, c.output_file) + " & wait $!";
    if (c.tostop) job = "stty tostop; " + job + "; status=$?; stty -tostop; exit $status";
    Terminal terminal(board, "bash --norc --noprofile -i -c " + shell_quoted(job));
    ASSERT_EQ(terminal.wait_for_exit(), 0) << terminal.screen().dump();
    EXPECT_TRUE(terminal.modes_restored());
    EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
    EXPECT_EQ(board.read("ansi.ans"), sample_ansi({1, 2, 3}));
    if (!c.output_file.empty()) {
      EXPECT_EQ(board.read(c.output_file), redirected_pair);
    } else {
      Screen screen = terminal.screen();
      EXPECT_TRUE(screen.shows(2, 18, banner_title, white)) << screen.dump();
      EXPECT_TRUE(screen.shows(11, 31, mono_announcement, light_grey)) << screen.dump();
      EXPECT_TRUE(screen.shows(12, 31, ansi_announcement, light_blue)) << screen.dump();
    }
  }
}

TEST(PlainProgramOnTerminal, NoSecondProgramToLoadEndsQuietlyAfterThePlainScreen) {
  struct Case {
    const char* what;
    std::optional<std::string> program;  // nullopt: no file at all
  };
  const Case cases[] = {
      {"missing", std::nullopt},
      {"27 bytes", std::string("#!/bin/sh\necho loaded >&2\n\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.remove(ansi_program);
    if (c.program) {
      ASSERT_EQ(c.program->size(), 27u);
      board.write(ansi_program, *c.program, true);
    }
    // Both programs stand in another directory, on the path, and SGLT10-1
    // is started from there: only the current directory counts.
    std::filesystem::create_directory(board / "elsewhere");
    for (std::string_view program : {plain_program, ansi_program}) {
      std::filesystem::copy_file(built_program(program), board / ("elsewhere/" + std::string(program)));
    }
    RunOptions options;
    options.environment = {"PATH=" + board / "elsewhere"};
    Terminal terminal(board, program_command("elsewhere/" + std::string(plain_program), options));
    ASSERT_EQ(terminal.wait_for_exit(), 53);
    Screen screen = terminal.screen();
    expect_plain_picture(screen);
    expect_blank_rows(screen, {12, 13, 25});
    expect_terminal_restored(terminal, 12);
    EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
    EXPECT_FALSE(board.exists("ansi.ans"));
  }
}

TEST(PlainProgramOnTerminal, HandOffPassesArgumentsEnvironmentDirectoryAndTerminal) {
  Board board;
  // Records what it was started with, exactly as the system passed it.
  board.write(ansi_program,
              "#!/bin/sh\n"
              "/bin/cat /proc/$$/cmdline > handoff.args\n"
              "/bin/cat /proc/$$/environ > handoff.env\n"
              "/bin/pwd -P > handoff.dir\n"
              "/bin/stty -g > handoff.stty\n"
              "exit 7\n",
              true);
  RunOptions options;
  options.arguments = {"one", "two words", ""};
  options.environment = {"SAGELET_PROBE=a b", "PATH=/usr/bin:/bin"};
  Terminal terminal(board, program_command(plain_program, options));
  // The process ends with the second program's status.
  ASSERT_EQ(terminal.wait_for_exit(), 7);
  Screen screen = terminal.screen();
  expect_plain_picture(screen);
  expect_terminal_restored(terminal, 12);
  EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));

  using namespace std::string_literals;
  std::string program = std::filesystem::canonical(board.path()).string() + "/" + std::string(ansi_program);
  EXPECT_EQ(board.read("handoff.args"), "/bin/sh\0"s + program + "\0one\0two words\0\0"s);
  std::vector<std::string> environment = frozen_clock_environment(worked_example_time);
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<std::string> passed = nul_separated(without_faketime_state(board.read("handoff.env").value_or("")));
#ifdef SAGELET_EMULATED
  // qemu-user hands the environment on in reverse order; what it holds must
  // still be exactly ours.
  std::sort(environment.begin(), environment.end());
  std::sort(passed.begin(), passed.end());
#endif
  EXPECT_EQ(passed, environment);
  EXPECT_EQ(board.read("handoff.dir"), std::filesystem::canonical(board.path()).string() + "\n");
  // Typed keys showed again before the second program started.
  EXPECT_EQ(board.read("handoff.stty"), terminal.modes_found());
  EXPECT_TRUE(terminal.modes_restored());
}

TEST(PlainProgramOnTerminal, HandOffThatCannotLoadShowsItsMessage) {
  Board board;
  board.write(ansi_program, std::string(64, 'X'), true);
  Terminal terminal(board, program_command(plain_program));
  ASSERT_EQ(terminal.wait_for_exit(), 255);
  Screen screen = terminal.screen();
  expect_plain_picture(screen);
  EXPECT_EQ(screen.text(12), "");
  EXPECT_EQ(screen.text(13), "run-time error R6006");
  EXPECT_EQ(screen.text(14), "- bad format on exec");
  expect_terminal_restored(terminal, 15);
  EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
}

TEST(PlainProgramOnTerminal, CtrlCWhileTheTipsAreReadEndsWithBreakAndKeyPause) {
  Board board;
  board.make_fifo("sagelet.dat");
  Terminal terminal(board, program_command(plain_program));
  FifoEnd tips = FifoEnd::writer(board / "sagelet.dat");
  ASSERT_TRUE(tips.opened());
  tips.write("Tip 1, line 1\r\n");
  break_while_blocked(terminal, tips, board / "sagelet.dat", sample_tips_bytes());

  ASSERT_TRUE(terminal.wait_for_text(5, 1, key_prompt)) << terminal.screen().dump();
  Screen screen = terminal.screen();
  // "*Break*" goes where the last cursor move put the teletype: row 4, col 18.
  EXPECT_EQ(screen.text(4), std::string(17, ' ') + "*Break*" + banner_credit.substr(7));
  EXPECT_TRUE(screen.shows(2, 18, banner_title, white));
  expect_blank_rows(screen, {6, 11, 12});
  // Typed-ahead "z" was discarded: the key wait needs a key of its own.
  ASSERT_TRUE(terminal.answer_key_pause());
  ASSERT_EQ(terminal.wait_for_exit(), status_after_break);
  screen = terminal.screen();
  expect_blank_rows(screen, {6, 7, 11, 12});
  expect_terminal_restored(terminal, 7);
  EXPECT_FALSE(board.exists("plain.asc"));
  EXPECT_FALSE(board.exists("ansi.ans"));
  expect_echo_restored(terminal, 7);
}

TEST(PlainProgramOnTerminal, CtrlCWhileThePlainScreenIsWrittenKeepsTheLinesWritten) {
  // The first block ends inside the credit line, or inside the title line
  // between the board's name and what follows it.
  for (std::size_t name_length : {18u, 600u}) {
    SCOPED_TRACE(name_length);
    BoardFiles files;
    files.bbs_name = std::string(name_length, 'N');
    Board board(config_bytes(files), sample_tips_bytes());
    expect_break_while_writing(board, "plain.asc", 11, mono_announcement, sample_plain({1, 2, 3}, files));
    EXPECT_FALSE(board.exists("ansi.ans"));
  }
}

}  // namespace
