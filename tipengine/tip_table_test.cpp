/*
 * Feeds load_tips texts of many shapes and compares all 36 stored lines with the expected text
 * padded to full width. Many cases are built from numbered_line(), so a line stored under a wrong
 * number shows at once. Each text goes through a file and through memory, and both tables must
 * match. The last test fills a FIFO with just the lines needed and checks that load_tips and
 * read_config return without waiting for more.
 */
#include "tipengine/tip_table.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/raised.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "textio/text_reader.h"
#include "tipengine/tip_config.h"

using namespace std::string_literals;
using testsupport::raised_code;

using testsupport::letters;

namespace {

std::string numbered_line(int n) { return "Tip line " + std::to_string(n) + " of the file"; }

// Lines 1 to count, each ended by CR LF.
std::string numbered_file(int count) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) bytes += numbered_line(n) + "\r\n";
  return bytes;
}

std::vector<std::string> numbered_lines(int count) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back(numbered_line(n));
  return lines;
}

struct TipsCase {
  const char* name;
  std::string bytes;
  // The text of each line as stored, at most 76 bytes; lines past the end
  // of the list are blank.
  std::vector<std::string> lines;
  // 0 stands for nothing raised; 62 goes with data that holds no line at all.
  int error = 0;
};

std::vector<TipsCase> tips_cases() {
  std::vector<std::string> up_to_20 = numbered_lines(19);
  up_to_20.push_back("Line twenty ");
  // With no CR in it this is one line of 65 bytes, line feeds included; the table holds it with 11
  // blanks after it.
  const std::string lf_file = "first\nsecond\nthird\nfourth\nfifth\nsixth\nseventh\neighth\nninth\ntenth\n";
  const std::string escapes =
      "\t\x1B[1;33mBright\x1B[0m \x1B[5mblinking\x1B[0m and more words to run past the 76th byte";
  return {
      {"36 lines", numbered_file(36), numbered_lines(36)},
      {"40 lines: 37 and after are not used", numbered_file(40), numbered_lines(36)},
      {"7 lines: the rest are blank", numbered_file(7), numbered_lines(7)},
      {"lines of 100, 76, 19, 75, 77 and 0 bytes",
       letters(100) + "\r\n" + letters(76) + "\r\n" + letters(19) + "\r\n" + letters(75) + "\r\n" + letters(77) +
           "\r\n\r\nlast\r\n",
       {letters(76), letters(76), letters(19), letters(75), letters(76), "", "last"}},
      {"empty line in the middle keeps the numbers after it",
       "one\r\n\r\nthree\r\nfour\r\n",
       {"one", "", "three", "four"}},
      {"0x1A inside line 20 ends the data",
       numbered_file(19) +
           "Line twenty \x1A"
           "and more\r\n" +
           numbered_file(36),
       up_to_20},
      {"line feeds alone: one single line", lf_file, {lf_file.substr(0, 76)}},
      {"one CR LF only: all blank", "\r\n", {}},
      {"last line without terminator", "one\r\ntwo", {"one", "two"}},
      {"spaces and bytes of 0x80 and over are kept",
       "  \xCD\xCD indented \xDB\r\n   \r\n",
       {"  \xCD\xCD indented \xDB", "   "}},
      {"tab and escape bytes count as one byte each", escapes + "\r\n", {escapes.substr(0, 76)}},
      {"0x00 is dropped", "ab\0cd\r\n"s + "\0\r\n"s, {"abcd", ""}},
      {"empty file", "", {}, 62},
      {"0x1A only", "\x1A", {}, 62},
      {"0x1A first, tips after it", "\x1A"s + numbered_file(36), {}, 62},
  };
}

// min() keeps the unsigned subtraction from wrapping when a case is too long: 80 bytes add no
// blanks, and the expectation before it reports the case.
std::string padded(const std::string& text) {
  EXPECT_LE(text.size(), tip_line_width) << "a case names more than a TipLine holds";
  return text + std::string(tip_line_width - std::min(text.size(), tip_line_width), ' ');
}

TEST(LoadTipsTest, FillsEveryLineFromTheFileCutOrPaddedTo76Bytes) {
  testsupport::TempDir dir;
  const std::string path = dir / "sagelet.dat";
  for (const TipsCase& c : tips_cases()) {
    SCOPED_TRACE(c.name);
    testsupport::write_file(path, c.bytes);
    int descriptors = testsupport::open_descriptor_count();
    // Empty until load_tips returns, so a raise cannot be taken for a table of blanks.
    std::optional<TipTable> table;
    EXPECT_EQ(raised_code([&] { table = load_tips(path); }), c.error);
    EXPECT_EQ(testsupport::open_descriptor_count(), descriptors);
    // The same bytes in memory give the same table.
    std::optional<TipTable> from_memory;
    EXPECT_EQ(raised_code([&] {
                TextReader reader = TextReader::from_memory(c.bytes);
                from_memory = load_tips(reader);
              }),
              c.error);
    if (c.error) continue;
    ASSERT_TRUE(table);
    ASSERT_TRUE(from_memory);
    EXPECT_EQ(from_memory->lines, table->lines);
    for (int n = 1; n <= tip_line_count; ++n) {
      SCOPED_TRACE("TipLine " + std::to_string(n));
      std::size_t index = static_cast<std::size_t>(n - 1);
      // In the case of 7 lines, TipLine 8 has index 7, which is past the list, so 76 blanks are
      // expected.
      std::string expected = padded(index < c.lines.size() ? c.lines[index] : "");
      EXPECT_EQ(table->line(n), expected);
      EXPECT_EQ(std::string(table->lines[index].data(), tip_line_width), expected);
    }
  }
}

TEST(LoadTipsTest, ReadsSageletDatFromTheCurrentDirectory) {
  testsupport::TempDir dir;
  testsupport::CurrentDirectory here(dir.path());
  // The fresh directory has no sagelet.dat yet, hence 53.
  EXPECT_EQ(raised_code([] { load_tips(); }), 53);
  testsupport::write_file(dir / "sagelet.dat", numbered_file(3));
  // line() returns a view into the temporary table, which lives until the comparison is done.
  EXPECT_EQ(load_tips().line(3), padded(numbered_line(3)));
}

// Read from a pipe that stays open, a read past what is needed would wait
// for ever; the child is ended by an alarm then, far beyond any real run.
TEST(LoadTipsTest, NothingPastTheLastLineNeededIsRead) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFO in the file system, and its named pipes (\\\\.\\pipe\\) are device paths the "
                  "path rules refuse";
#else
  struct Case {
    const char* name;
    std::string bytes;
    std::function<std::string(const std::string&)> read;
    std::string last_value;
  };
  const Case cases[] = {
      {"load_tips after line 36", numbered_file(36),
       [](const std::string& path) { return std::string(load_tips(path).line(36)); }, padded(numbered_line(36))},
      {"read_config after line 4", "B\r\nR\r\nP\r\nA\r\n",
       [](const std::string& path) { return read_config(path).ansi_screen_path; }, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string path = dir / "pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // SIGALRM ends the whole process, so the read runs in a child and the test program survives
    // it.
    std::string report = testsupport::run_in_child([&]() -> std::string {
      ::alarm(60);
      // On Linux, opening a FIFO for reading and writing does not wait for another end; while this
      // descriptor is open, a reader that has drained the pipe waits instead of seeing the end of
      // the file.
      int writer = ::open(path.c_str(), O_RDWR);  // holds the pipe open
      // Nobody reads yet, so the bytes must fit in the pipe at once; the 36 lines come to 891
      // bytes.
      if (writer < 0 || ::write(writer, c.bytes.data(), c.bytes.size()) != static_cast<ssize_t>(c.bytes.size()))
        return "cannot fill the pipe";
      return c.read(path);
    });
    EXPECT_EQ(report, c.last_value);
  }
#endif
}

}  // namespace
