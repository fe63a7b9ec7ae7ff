#include "textio/open_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/raised.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

namespace {

class OpenFilesTest : public ::testing::Test {
 protected:
  void TearDown() override { set_break_check(nullptr); }

  testsupport::TempDir dir_;
};

// Buffered output goes out first: a file written in place as it comes (a
// FIFO here) gets it, while a regular file not yet closed is given up, and
// the old file stays.
TEST_F(OpenFilesTest, CloseAllFilesClosesEveryFileAndWritesBufferedOutput) {
  testsupport::write_file(dir_ / "in.txt", "line\r\n");
  testsupport::write_file(dir_ / "last.txt", "old\r\n");
#ifdef _WIN32
  // No FIFO on Windows, where every file is written whole: one with a
  // second name elsewhere, written in place, keeps its old bytes too.
  testsupport::TempDir elsewhere;
  testsupport::write_file(dir_ / "first.fifo", "before\r\n");
  std::filesystem::create_hard_link(dir_ / "first.fifo", elsewhere / "first");
#else
  ASSERT_EQ(::mkfifo((dir_ / "first.fifo").c_str(), 0600), 0);
  int fifo = ::open((dir_ / "first.fifo").c_str(), O_RDWR | O_NONBLOCK);  // keeps the open from waiting
  ASSERT_GE(fifo, 0);
#endif
  int descriptors = testsupport::open_descriptor_count();

  TextWriter first = TextWriter::open_for_output(dir_ / "first.fifo");
  TextReader reader = TextReader::open_for_input(dir_ / "in.txt");
  TextWriter middle = TextWriter::open_for_output(dir_ / "middle.txt");
  TextWriter last = TextWriter::open_for_output(dir_ / "last.txt");
  first.write_line("kept");
  first.write_text(std::string(700, 'x'));  // one block handed over, the rest waiting
  last.write_text("no line end");
  middle.write_line("closed before");
  middle.close();  // leaves the register from between two others
  EXPECT_EQ(reader.read_line(), "line");
  EXPECT_EQ(testsupport::open_descriptor_count(), descriptors + 3);

  close_all_files();

  EXPECT_EQ(testsupport::open_descriptor_count(), descriptors);
#ifdef _WIN32
  EXPECT_EQ(testsupport::read_file(dir_ / "first.fifo"), "before\r\n");
  EXPECT_EQ(testsupport::read_file(elsewhere / "first"), "before\r\n");
#else
  std::string piped(800, '\0');
  piped.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fifo, piped.data(), piped.size()))));
  EXPECT_EQ(piped, "kept\r\n" + std::string(700, 'x'));
#endif
  EXPECT_EQ(testsupport::read_file(dir_ / "middle.txt"), "closed before\r\n");
  EXPECT_EQ(testsupport::read_file(dir_ / "last.txt"), "old\r\n");
  // The objects know they are closed: closing again and going away do nothing.
  EXPECT_NO_THROW(first.close());
  EXPECT_NO_THROW(reader.close());
  EXPECT_NO_THROW(last.close());
  EXPECT_EQ(testsupport::read_file(dir_ / "last.txt"), "old\r\n");

  // The register still works afterwards.
  TextWriter again = TextWriter::open_for_output(dir_ / "again.txt");
  again.write_text("again");
  again.close();
  close_all_files();
  EXPECT_EQ(testsupport::read_file(dir_ / "again.txt"), "again");
  EXPECT_EQ(testsupport::open_descriptor_count(), descriptors);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 5u) << "in.txt, last.txt, first.fifo, middle.txt, again.txt";
#ifndef _WIN32
  ::close(fifo);
#endif
}

TEST_F(OpenFilesTest, CloseAllFilesWithNothingOpenDoesNothing) {
  int descriptors = testsupport::open_descriptor_count();
  EXPECT_NO_THROW(close_all_files());
  EXPECT_EQ(testsupport::open_descriptor_count(), descriptors);
}

int break_checks = 0;
bool break_pending = false;
struct Break {};
void counting_break_check() {
  ++break_checks;
  if (break_pending) throw Break{};
}

// The check comes before each open, line and close, and a break it raises
// stops that step before it touches the file.
TEST_F(OpenFilesTest, BreakCheckRunsBeforeEveryFileStep) {
  testsupport::write_file(dir_ / "in.txt", "a\r\nb\r\n");
  set_break_check(counting_break_check);
  break_checks = 0;
  break_pending = false;

  TextReader reader = TextReader::open_for_input(dir_ / "in.txt");
  EXPECT_EQ(break_checks, 1);
  reader.read_line();
  EXPECT_EQ(break_checks, 2);
  EXPECT_FALSE(reader.at_end());
  EXPECT_EQ(break_checks, 2);
  reader.close();
  EXPECT_EQ(break_checks, 3);

  TextWriter writer = TextWriter::open_for_output(dir_ / "out.txt");
  writer.write_text("x");
  writer.write_line("y");
  EXPECT_EQ(break_checks, 6);

  break_pending = true;
  EXPECT_THROW(writer.write_line("never"), Break);
  EXPECT_THROW(writer.close(), Break);
  EXPECT_THROW(TextWriter::open_for_output(dir_ / "never.txt"), Break);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "never.txt"));
  break_pending = false;
  writer.close();
  EXPECT_EQ(testsupport::read_file(dir_ / "out.txt"), "xy\r\n");
}

}  // namespace

namespace {

// However the path names a file that was read, no writer may open it; the
// file keeps every byte.
TEST(InputsTest, AFileReadIsNeverOpenedForOutput) {
  testsupport::TempDir dir;
  testsupport::CurrentDirectory here(dir.path());
  testsupport::write_file(dir / "input.txt", "keep\r\n");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_hard_link(dir / "input.txt", dir / "hard.txt");
  std::vector<std::string> paths{"input.txt", "./input.txt", "sub/../input.txt", dir / "input.txt", "hard.txt"};
#ifndef _WIN32
  // Windows lets only a privileged user make a symbolic link.
  std::filesystem::create_symlink("input.txt", dir / "link.txt");
  paths.push_back("link.txt");
#endif
  TextReader reader = TextReader::open_for_input("input.txt");
  reader.close();
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(testsupport::raised_code([&] { TextWriter::open_for_output(path).close(); }), 75);
  }
  EXPECT_EQ(testsupport::read_file(dir / "input.txt"), "keep\r\n");
  // Any other file is written as ever.
  EXPECT_EQ(testsupport::raised_code([&] { TextWriter::open_for_output("other.txt").close(); }), 0);
}

}  // namespace
