// A screen file is replaced whole or not at all: a board node showing it
// during a run reads the old screen or the new one, never a part, and
// whatever ends a run early leaves the old screen and nothing else.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "testsupport/program_fixture.h"

namespace {

using namespace program_fixture;
namespace fs = std::filesystem;

// Runs of SGLT10-2 alternate between two quarter hours, so that each run
// changes the screen; a reader opens and reads it again and again meanwhile.
TEST(WholeScreen, AReaderDuringRunsSeesOnlyWholeScreens) {
  Board board;
  const std::string first = sample_ansi({1, 2, 3});
  const std::string second = sample_ansi({4, 5, 6});
  RunOptions at_first, at_second;
  at_second.frozen_time = "2026-12-22 00:20:00";
  ASSERT_EQ(run_redirected(board, ansi_program, at_first).status, 0);
  const std::set<std::string> before = names_in(board.path());

  std::atomic<bool> done = false;
  std::size_t reads = 0, torn = 0;
  std::string a_torn_read;
  std::thread reader([&] {
    do {
      std::optional<std::string> bytes = read_file(board / "ansi.ans");
      ++reads;
      if (!bytes || (*bytes != first && *bytes != second)) {
        ++torn;
        a_torn_read = bytes.value_or("<no file>");
      }
    } while (!done);
  });
  for (int run = 0; run < 60; ++run) {
    EXPECT_EQ(run_redirected(board, ansi_program, run % 2 ? at_first : at_second).status, 0);
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0u) << "of " << reads << " reads, for instance " << a_torn_read.size() << " bytes";
  EXPECT_EQ(board.read("ansi.ans"), first);
  EXPECT_EQ(names_in(board.path()), before);
}

// The sysop links the screen paths into the BBS's own directories and sets
// their modes: each run keeps both.
TEST(WholeScreen, ALinkedScreenStaysALinkAndKeepsItsModes) {
  Board board;
  fs::create_directory(board / "display");
  board.write("display/tips.asc", "yesterday\r\n");
  ASSERT_EQ(::chmod((board / "display/tips.asc").c_str(), 0604), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((board / "display/tips.asc").c_str(), 65534, 65534), 0);
  }
  fs::create_symlink("display/tips.asc", board / "plain.asc");
  // A link to a screen not written yet.
  fs::create_symlink(board / "display/tips.ans", board / "ansi.ans");

  RunResult run = run_redirected(board, plain_program);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(fs::is_symlink(board / "plain.asc"));
  EXPECT_EQ(fs::read_symlink(board / "plain.asc"), "display/tips.asc");
  EXPECT_TRUE(fs::is_symlink(board / "ansi.ans"));
  EXPECT_EQ(board.read("display/tips.asc"), sample_plain({1, 2, 3}));
  EXPECT_EQ(board.read("display/tips.ans"), sample_ansi({1, 2, 3}));
  struct stat info;
  ASSERT_EQ(::stat((board / "display/tips.asc").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  if (::geteuid() == 0) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  EXPECT_EQ(names_in(board / "display"), (std::set<std::string>{"tips.ans", "tips.asc"}));
}

// A screen with a second name (a hard link from the BBS's directory) is
// written in place, so that both names go on showing the same screen.
TEST(WholeScreen, AScreenWithAnotherHardLinkIsWrittenInPlace) {
  Board board;
  fs::create_directory(board / "display");
  board.write("plain.asc", "yesterday\r\n");
  fs::create_hard_link(board / "plain.asc", board / "display/tips.asc");
  ASSERT_EQ(run_redirected(board, plain_program).status, 0);
  EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
  EXPECT_EQ(board.read("display/tips.asc"), sample_plain({1, 2, 3}));
}

// The board's owner lets the user the timer runs as write the screens, but
// not the directory: the screens are written in place, as ever.
TEST(WholeScreen, InADirectoryThatTakesNoNewFileTheScreensAreWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  Board board;
  board.write("plain.asc", "yesterday\r\n");
  board.write("ansi.ans", "yesterday\r\n");
  for (const char* screen : {"plain.asc", "ansi.ans"})
    fs::permissions(board / screen,
                    fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
  for (std::string_view program : {plain_program, ansi_program}) {
    fs::permissions(board / program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  }
  fs::permissions(board.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  const std::set<std::string> before = names_in(board.path());
  RunResult run =
      run_command({"sh", "-c",
                   "cd " + shell_quoted(board.path()) + " && setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                       program_command(plain_program)},
                  {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(board.read("plain.asc"), sample_plain({1, 2, 3}));
  EXPECT_EQ(board.read("ansi.ans"), sample_ansi({1, 2, 3}));
  EXPECT_EQ(names_in(board.path()), before);
}

}  // namespace
