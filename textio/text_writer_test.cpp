#include "textio/text_writer.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "textio/run_time_error.h"

using namespace std::string_literals;

using testsupport::letters;

namespace {

struct Step {
  bool line;  // write_line, else write_text
  std::string text;
};

void perform(TextWriter& writer, const Step& step) {
  if (step.line)
    writer.write_line(step.text);
  else
    writer.write_text(step.text);
}

struct WriteCase {
  const char* name;
  std::vector<Step> steps;
  std::string bytes;
};

std::vector<WriteCase> write_cases() {
  const std::size_t block = TextWriter::block_size;
  std::vector<Step> many_lines(300, Step{true, "abc"});
  std::string many_lines_bytes;
  for (int i = 0; i < 300; ++i) many_lines_bytes += "abc\r\n";
  return {
      {"nothing written", {}, ""},
      {"empty text", {{false, ""}}, ""},
      {"text, line, empty line", {{false, "x"}, {true, "y"}, {true, ""}}, "xy\r\n\r\n"},
      {"line of 100 bytes, no break inserted", {{true, letters(100)}}, letters(100) + "\r\n"},
      {"every byte passes unchanged", {{false, "\x1A\0\r\n\n\r\x1B\x7F\x80\xFF"s}}, "\x1A\0\r\n\n\r\x1B\x7F\x80\xFF"s},
      {"exactly one block", {{false, letters(block)}}, letters(block)},
      {"one block and one byte", {{false, letters(block)}, {false, "!"}}, letters(block) + "!"},
      {"one text over several blocks", {{false, letters(2000)}, {true, "end"}}, letters(2000) + "end\r\n"},
      {"many short lines over several blocks", many_lines, many_lines_bytes},
  };
}

class TextWriterTest : public ::testing::Test {
 protected:
  // The names in the directory, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::TempDir dir_;
};

// The result must not depend on what the file held before.
TEST_F(TextWriterTest, FileHoldsExactlyTheBytesWritten) {
  for (const WriteCase& c : write_cases()) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existed ? ", over a file of 10,000 bytes" : ", new file"));
      std::string path = dir_ / "output.txt";
      std::remove(path.c_str());
      if (existed) testsupport::write_file(path, letters(10'000));
      TextWriter writer = TextWriter::open_for_output(path);
      for (const Step& step : c.steps) perform(writer, step);
      writer.close();
      EXPECT_EQ(testsupport::read_file(path), c.bytes);
    }
  }
}

// A reader of the path sees the old file until close, then the new one
// whole; nothing else is left in the directory.
TEST_F(TextWriterTest, ExistingFileIsReplacedWholeAtClose) {
  std::string path = dir_ / "output.txt";
  testsupport::write_file(path, letters(10'000));
  TextWriter writer = TextWriter::open_for_output(path);
  writer.write_text(letters(1500));  // two blocks handed over
  EXPECT_EQ(testsupport::read_file(path), letters(10'000));
  writer.write_line("A");
  writer.close();
  EXPECT_EQ(testsupport::read_file(path), letters(1500) + "A\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"output.txt"});
}

// A failure, a break or the program's end before close gives the writer up:
// the old file stays byte for byte, and a new one never appears.
TEST_F(TextWriterTest, AWriterGivenUpLeavesWhatStoodAtThePath) {
  testsupport::write_file(dir_ / "old.txt", "yesterday\r\n");
  {
    TextWriter old_file = TextWriter::open_for_output(dir_ / "old.txt");
    TextWriter new_file = TextWriter::open_for_output(dir_ / "new.txt");
    old_file.write_text(letters(2000));
    new_file.write_text(letters(2000));
    close_all_files();
  }
  {
    TextWriter dropped = TextWriter::open_for_output(dir_ / "old.txt");
    dropped.write_text(letters(700));
  }
  EXPECT_EQ(testsupport::read_file(dir_ / "old.txt"), "yesterday\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"old.txt"});
}

// A file with other hard links is written in place, whole at close: given
// up, it keeps its old bytes under every name; closed, every name has the
// new ones, however much shorter or longer.
TEST_F(TextWriterTest, AFileWithOtherHardLinksChangesOnlyWhenWhole) {
  std::filesystem::create_directory(dir_ / "display");
  testsupport::write_file(dir_ / "shared.txt", letters(3000));
  std::filesystem::create_hard_link(dir_ / "shared.txt", dir_ / "display/shared.txt");
  {
    TextWriter dropped = TextWriter::open_for_output(dir_ / "shared.txt");
    dropped.write_text(letters(1500));  // two blocks handed over
    EXPECT_EQ(testsupport::read_file(dir_ / "display/shared.txt"), letters(3000));
  }
  EXPECT_EQ(testsupport::read_file(dir_ / "shared.txt"), letters(3000));
  TextWriter writer = TextWriter::open_for_output(dir_ / "display/shared.txt");
  writer.write_text(letters(600));
  writer.write_line("new");
  EXPECT_EQ(testsupport::read_file(dir_ / "shared.txt"), letters(3000));
  writer.close();
  for (const char* name : {"shared.txt", "display/shared.txt"})
    EXPECT_EQ(testsupport::read_file(dir_ / name), letters(600) + "new\r\n") << name;
  TextWriter longer = TextWriter::open_for_output(dir_ / "shared.txt");
  longer.write_text(letters(5000));
  longer.close();
  for (const char* name : {"shared.txt", "display/shared.txt"})
    EXPECT_EQ(testsupport::read_file(dir_ / name), letters(5000)) << name;
#ifndef _WIN32
  // (MinGW's library counts one link on Windows, whatever the file has.)
  EXPECT_EQ(std::filesystem::hard_link_count(dir_ / "shared.txt"), 2u);
#endif
  EXPECT_EQ(entries(), (std::vector<std::string>{"display", "shared.txt"}));
}

// A link stays a link, also one that points at nothing yet; the old file's
// modes stay, whatever the umask; the names of a file with hard links keep
// sharing it, so it is written in place.
TEST_F(TextWriterTest, LinksAndModesOfTheOldFileStay) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps modes in access lists and lets only a privileged user make a symbolic link "
                  "(hard links: text_file_errors_win32_test.cpp)";
#else
  std::filesystem::create_directory(dir_ / "real");
  testsupport::write_file(dir_ / "real/screen", "old\r\n");
  ASSERT_EQ(::chmod((dir_ / "real/screen").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real/screen", (dir_ / "screen.lnk").c_str()), 0);
  ASSERT_EQ(::symlink("real/later", (dir_ / "later.lnk").c_str()), 0);
  testsupport::write_file(dir_ / "shared", "old\r\n");
  ASSERT_EQ(::link((dir_ / "shared").c_str(), (dir_ / "real/shared").c_str()), 0);
  mode_t previous = ::umask(077);
  for (const char* name : {"screen.lnk", "later.lnk", "shared"}) {
    TextWriter writer = TextWriter::open_for_output(dir_ / name);
    writer.write_line(name);
    writer.close();
  }
  ::umask(previous);
  char target[64] = {};
  ASSERT_GT(::readlink((dir_ / "screen.lnk").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real/screen");
  EXPECT_EQ(testsupport::read_file(dir_ / "real/screen"), "screen.lnk\r\n");
  struct stat info;
  ASSERT_EQ(::stat((dir_ / "real/screen").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(::lstat((dir_ / "later.lnk").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(testsupport::read_file(dir_ / "real/later"), "later.lnk\r\n");
  EXPECT_EQ(testsupport::read_file(dir_ / "real/shared"), "shared\r\n");
  ASSERT_EQ(::stat((dir_ / "shared").c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 2u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"later.lnk", "real", "screen.lnk", "shared"}));
#endif
}

// Root writes a screen that another user owns: the new file is theirs too.
TEST_F(TextWriterTest, OwnerAndGroupOfTheOldFileStayWhereAllowed) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps owners in access lists, and a file made beside takes the directory's";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  std::string path = dir_ / "owned";
  testsupport::write_file(path, "old\r\n");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  TextWriter writer = TextWriter::open_for_output(path);
  writer.write_line("new");
  writer.close();
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(testsupport::read_file(path), "new\r\n");
#endif
}

TEST_F(TextWriterTest, NewFileGets0666LessTheUmask) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no Unix permission bits and no umask";
#else
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    std::string path = dir_ / ("mode" + std::to_string(mask));
    mode_t previous = ::umask(mask);
    TextWriter writer = TextWriter::open_for_output(path);
    ::umask(previous);
    writer.close();
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
  }
#endif
}

// A pipe shows what the writer has handed over so far.
TEST_F(TextWriterTest, HandsOverWhole512ByteBlocksAndTheRestAtClose) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFO in the file system, and its named pipes (\\\\.\\pipe\\) are device paths the "
                  "path rules refuse";
#else
  std::string path = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  int pipe_end = ::open(path.c_str(), O_RDWR);  // keeps the open from waiting
  ASSERT_GE(pipe_end, 0);
  auto handed_over = [pipe_end] {
    int count = -1;
    ::ioctl(pipe_end, FIONREAD, &count);
    return count;
  };

  TextWriter writer = TextWriter::open_for_output(path);
  writer.write_text(letters(600));
  EXPECT_EQ(handed_over(), 512);
  writer.write_text(letters(424));
  EXPECT_EQ(handed_over(), 1024);
  writer.write_line("");
  EXPECT_EQ(handed_over(), 1024);
  writer.close();
  EXPECT_EQ(handed_over(), 1026);

  std::string bytes(1026, '\0');
  ASSERT_EQ(::read(pipe_end, bytes.data(), bytes.size()), 1026);
  EXPECT_EQ(bytes, letters(600) + letters(424) + "\r\n");
  ::close(pipe_end);
#endif
}

// A file size limit makes the system refuse writes past a point: the
// writer raises 61 at the block that meets it and gives the file up, so the
// old one stays byte for byte.
TEST_F(TextWriterTest, FailedWriteRaises61AndLeavesTheOldFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit (RLIMIT_FSIZE) to make a write fall short";
#else
  struct Case {
    const char* name;
    rlim_t limit;
    std::vector<std::size_t> writes;  // sizes of write_text calls
    int failing_call;                 // 1-based; writes.size() + 1 is close; 0 none
  };
  const Case cases[] = {
      {"refused after three whole blocks", 1536, {600, 600, 600, 600}, 4},
      {"second block stored in part", 1000, {600, 600, 600}, 2},
      {"last short block refused at close", 1536, {1537}, 2},
      {"exactly up to the limit is no failure", 1536, {1000, 536}, 0},
  };
  const std::string old = "yesterday's screen\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ / "limited.txt";
    testsupport::write_file(path, old);
    std::size_t total = 0;
    for (std::size_t size : c.writes) total += size;
    const std::string data = letters(total);

    std::string report = testsupport::run_in_child([&]() -> std::string {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit;
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = c.limit;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit refused";
      int descriptors = testsupport::open_descriptor_count();
      TextWriter writer = TextWriter::open_for_output(path);
      int call = 0;
      try {
        std::size_t offset = 0;
        for (std::size_t size : c.writes) {
          ++call;
          writer.write_text(std::string_view(data).substr(offset, size));
          offset += size;
        }
        ++call;
        writer.close();
        call = 0;
      } catch (const RunTimeError& error) {
        if (error.number() != 61) return "raised " + std::to_string(error.number());
      }
      // The file is closed at the failure, while the writer still exists.
      if (testsupport::open_descriptor_count() != descriptors) return "file left open";
      return "failing call " + std::to_string(call);
    });
    EXPECT_EQ(report, "failing call " + std::to_string(c.failing_call));
    EXPECT_EQ(testsupport::read_file(path), c.failing_call == 0 ? data : old);
    EXPECT_EQ(entries(), std::vector<std::string>{"limited.txt"});
  }
#endif
}

}  // namespace
