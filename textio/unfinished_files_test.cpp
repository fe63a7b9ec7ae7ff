// A screen killed while it is written (SIGKILL, which no handler sees):
// where the file system takes a file with no name, nothing is left; where
// it does not, the next run clears what its own target's runs left.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "platform/files.h"
#include "testsupport/test_files.h"
#include "textio/text_writer.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

bool takes_unnamed_files(const std::string& directory) {
  int probe = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe < 0) return false;
  ::close(probe);
  return true;
}

// A child that opens the screen, writes a block of it and is killed there.
void killed_while_writing(const std::string& screen, bool unnamed) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::use_unnamed_files(unnamed);
    TextWriter writer = TextWriter::open_for_output(screen);
    writer.write_text(std::string(TextWriter::block_size * 2, 'x'));
    ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(UnfinishedFiles, AKillWhileAScreenIsWrittenLeavesNoName) {
  testsupport::TempDir dir;
  if (!takes_unnamed_files(dir.path())) GTEST_SKIP() << "this file system takes no unnamed file (O_TMPFILE)";
  for (bool old_screen : {false, true}) {
    SCOPED_TRACE(old_screen ? "over an old screen" : "a new screen");
    if (old_screen) testsupport::write_file(dir / "screen.txt", "old\r\n");
    killed_while_writing(dir / "screen.txt", true);
    EXPECT_EQ(names_in(dir.path()), old_screen ? std::set<std::string>{"screen.txt"} : std::set<std::string>{});
    if (old_screen) {
      EXPECT_EQ(testsupport::read_file(dir / "screen.txt"), "old\r\n");
    }
  }
}

// Without unnamed files the kill leaves ".screen.txt.XXXXXX"; a later run
// clears those of its own target once they are an hour old (a fresh one may
// be a run still writing), and nothing else.
TEST(UnfinishedFiles, WithoutUnnamedFilesARunClearsItsTargetsLeftoversAnHourOld) {
  testsupport::TempDir dir;
  testsupport::write_file(dir / "screen.txt", "old\r\n");
  killed_while_writing(dir / "screen.txt", false);
  std::set<std::string> names = names_in(dir.path());
  ASSERT_EQ(names.size(), 2u);
  std::string left = *names.begin() == "screen.txt" ? *names.rbegin() : *names.begin();
  EXPECT_TRUE(left.starts_with(".screen.txt.")) << left;
  EXPECT_EQ(left.size(), std::string(".screen.txt.").size() + 6);
  const char* kept[] = {".screen.txt.fresh1", ".other.txt.abcdef", ".screen.txt.abcdefg", ".screen.txt"};
  for (const char* name : kept) testsupport::write_file(dir / name, "x");
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const std::string& name : names_in(dir.path())) {
    if (name != ".screen.txt.fresh1") fs::last_write_time(dir / name, long_ago);
  }
  platform::use_unnamed_files(false);
  TextWriter writer = TextWriter::open_for_output(dir / "screen.txt");
  writer.write_line("new");
  writer.close();
  platform::use_unnamed_files(true);
  std::set<std::string> expected = {"screen.txt"};
  expected.insert(std::begin(kept), std::end(kept));
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(testsupport::read_file(dir / "screen.txt"), "new\r\n");
}

}  // namespace
