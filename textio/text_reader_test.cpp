#include "textio/text_reader.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testsupport/raised.h"
#include "testsupport/reference_reader.h"
#include "testsupport/test_files.h"

using namespace std::string_literals;
using testsupport::letters;
using testsupport::raised_code;

namespace {

// Lines as a failure shows them: control bytes escaped, long lines summed up.
std::string describe(const std::vector<std::string>& lines) {
  std::string text = std::to_string(lines.size()) + " lines:";
  for (const std::string& line : lines) {
    text += "\n  [";
    if (line.size() > 80) {
      text += std::to_string(line.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(line));
    } else {
      for (unsigned char byte : line) {
        static const char digits[] = "0123456789ABCDEF";
        if (byte >= 0x20 && byte < 0x7F)
          text += static_cast<char>(byte);
        else
          text += "\\x"s + digits[byte >> 4] + digits[byte & 15];
      }
    }
    text += "]";
  }
  return text;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

std::vector<LineCase> line_cases() {
  const std::size_t block = TextReader::block_size;
  const std::size_t limit = TextReader::max_line_length;
  return {
      {"CR LF ends lines", "A\r\nB\r\n", {"A", "B"}},
      {"last line without terminator", "A\r\nB", {"A", "B"}},
      {"CR alone ends a line", "A\rB\r", {"A", "B"}},
      {"CR then another byte: it begins the next line", "A\rB\rC", {"A", "B", "C"}},
      {"LF alone is data", "A\nB\r\n", {"A\nB"}},
      {"LF-only file is one line", "one\ntwo\nthree\n", {"one\ntwo\nthree\n"}},
      {"CR right after LF is data", "A\n\rB\r\n", {"A\n\rB"}},
      {"LF run takes the byte after it", "A\n\n\nB\r\n", {"A\n\n\nB"}},
      {"LF run, CR taken as data, next CR ends", "A\n\r\r\nB", {"A\n\r", "B"}},
      {"data ends inside LF run", "A\n\n", {"A\n\n"}},
      {"data ends right after the byte after LF", "A\n\r", {"A\n\r"}},
      {"0x00 after LF run is dropped", "A\n\0B\r\n"s, {"A\nB"}},
      {"0x1A after LF run ends data",
       "A\n\x1A"
       "B\r\n",
       {"A\n"}},
      {"LF first in the file", "\nA\r\n", {"\nA"}},
      {"LF CR as the whole file", "\n\r", {"\n\r"}},
      {"CR CR LF gives an empty line", "A\r\r\nB", {"A", "", "B"}},
      {"CR LF alone", "\r\n", {""}},
      {"two CR LF", "\r\n\r\n", {"", ""}},
      {"CR alone", "\r", {""}},
      {"LF CR LF after a line", "A\r\n\n\r\n", {"A", "\n\r\n"}},
      {"empty file", "", {}},
      {"0x1A only", "\x1A", {}},
      {"0x1A after a line",
       "A\r\n\x1A"
       "B\r\n",
       {"A"}},
      {"0x1A inside a line",
       "AB\x1A"
       "CD\r\nE\r\n",
       {"AB"}},
      {"0x1A right after CR",
       "A\r\x1A"
       "B",
       {"A"}},
      {"0x00 is dropped", "A\0B\r\n"s, {"AB"}},
      {"0x00 alone still makes a line", "A\r\n\0"s, {"A", ""}},
      {"0x00 put back after CR", "A\r\0B\r\n"s, {"A", "B"}},
      {"every other byte passes", "\x1B[1m\t\x7F\x80\xCD\xFF \r\n", {"\x1B[1m\t\x7F\x80\xCD\xFF "}},
      {"line of 300 bytes", letters(300) + "\r\nB", {letters(300), "B"}},
      // The reader works in blocks; nothing may change at their edges.
      {"line across the block edge",
       letters(500) + "\r\n" + letters(600, 3) + "\r\nC",
       {letters(500), letters(600, 3), "C"}},
      {"CR LF split by the block edge", letters(block - 1) + "\r\nB", {letters(block - 1), "B"}},
      {"CR last in block, next line first in the next", letters(block - 1) + "\rB", {letters(block - 1), "B"}},
      {"LF last in block, CR first in the next", letters(block - 1) + "\n\rB\r\n", {letters(block - 1) + "\n\rB"}},
      {"CR LF ends exactly at the block edge", letters(block - 2) + "\r\n", {letters(block - 2)}},
      {"0x1A first in the second block",
       letters(block) + "\x1A"
                        "B",
       {letters(block)}},
      {"0x00 first in the second block", letters(block) + "\0B"s, {letters(block) + "B"}},
      {"several blocks of short lines",
       [] {
         std::string bytes;
         for (int i = 0; i < 200; ++i) bytes += letters(7, static_cast<std::size_t>(i)) + "\r\n";
         return bytes;
       }(),
       [] {
         std::vector<std::string> lines;
         for (int i = 0; i < 200; ++i) lines.push_back(letters(7, static_cast<std::size_t>(i)));
         return lines;
       }()},
      // Longer lines keep their first 32,767 bytes; the rest of the line is
      // dropped and the next line is whole.
      {"line of exactly the limit", letters(limit) + "\r\nnext\r\n", {letters(limit), "next"}},
      {"line one byte over the limit", letters(limit + 1) + "\r\nnext\r\n", {letters(limit), "next"}},
      {"line far over the limit", letters(1'000'000) + "\r\nnext\r\n", {letters(limit), "next"}},
      {"0x00 bytes do not count toward the limit", "\0\0"s + letters(limit) + "\r\n", {letters(limit)}},
      {"LF CR beyond the limit still belong to the line", letters(limit) + "\n\rzz\r\nnext", {letters(limit), "next"}},
      {"over-long last line without terminator", letters(limit + 10), {letters(limit)}},
  };
}

class TextReaderTest : public ::testing::Test {
 protected:
  std::string file_with(const std::string& bytes) {
    std::string path = dir_ / "input.txt";
    testsupport::write_file(path, bytes);
    return path;
  }

  testsupport::TempDir dir_;
};

// After the last line: at_end stays true without raising, read_line raises 62
// and keeps doing so.
void expect_at_end_for_good(TextReader& reader) {
  EXPECT_NO_THROW(EXPECT_TRUE(reader.at_end()));
  EXPECT_EQ(raised_code([&] { reader.read_line(); }), 62);
  EXPECT_NO_THROW(EXPECT_TRUE(reader.at_end()));
  EXPECT_EQ(raised_code([&] { reader.read_line(); }), 62);
}

// Read once asking at_end before each line, once reading blindly as many
// lines as expected: both must give the same lines and then the end, from a
// file and from the same bytes in memory.
TEST_F(TextReaderTest, EachCaseGivesItsLinesThenTheEnd) {
  for (const LineCase& c : line_cases()) {
    for (bool ask_at_end : {true, false}) {
      for (bool in_memory : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (ask_at_end ? ", asking at_end" : ", reading blindly") +
                     (in_memory ? ", from memory" : ", from a file"));
        TextReader reader =
            in_memory ? TextReader::from_memory(c.bytes) : TextReader::open_for_input(file_with(c.bytes));
        std::vector<std::string> lines;
        if (ask_at_end) {
          // Asked twice: asking must not use up a byte.
          while (!reader.at_end() && !reader.at_end()) lines.push_back(reader.read_line());
        } else {
          for (std::size_t i = 0; i < c.lines.size(); ++i) lines.push_back(reader.read_line());
        }
        EXPECT_EQ(describe(lines), describe(c.lines));
        expect_at_end_for_good(reader);
        reader.close();
      }
    }
  }
}

// Texts at random, thick with the bytes that end or change lines and with
// runs long enough to cross blocks, read in a random order of read_line and
// at_end: the lines are those a byte-at-a-time reading of the whole text
// gives, returned or put into one string that held the line before.
TEST_F(TextReaderTest, RandomTextsGiveTheLinesOfAByteAtATimeReading) {
  std::mt19937 random(1993);
  const char special[] = {'\0', '\n', '\r', '\x1a', '\t', '\x1b', '\xff', '\x9a', '\x8d'};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::size_t pieces = random() % 40;
    for (std::size_t i = 0; i < pieces; ++i) {
      // Mostly single special bytes, now and then a run of plain text.
      if (random() % 4 == 0)
        text += letters(random() % (round % 10 == 0 ? 5000 : 300), random() % 26);
      else
        text += special[random() % (round % 3 == 0 ? sizeof special : 4)];
    }
    // 0x1A would end most texts early; keep it in a third of them.
    if (round % 3 != 0) std::erase(text, '\x1a');
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(text.size()) + " bytes");
    for (bool in_memory : {false, true}) {
      TextReader reader = in_memory ? TextReader::from_memory(text) : TextReader::open_for_input(file_with(text));
      testsupport::ReferenceReader expected(text);
      std::string reused;
      while (!expected.at_end()) {
        if (random() % 3 == 0) {
          ASSERT_FALSE(reader.at_end());
        }
        if (random() % 2 == 0) {
          ASSERT_EQ(reader.read_line(), expected.read_line());
        } else {
          reader.read_line(reused);
          ASSERT_EQ(reused, expected.read_line());
        }
      }
      expect_at_end_for_good(reader);
      reader.close();
    }
  }
}

TEST_F(TextReaderTest, EndOfDataIsFinalOnceMetEvenIfTheFileGrows) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    bool ask_at_end;  // meet the end through at_end, else through read_line
  };
  const Case cases[] = {
      {"met by at_end after CR LF", "A\r\n", {"A"}, true},
      {"met by read_line of a last line without terminator", "A", {"A"}, false},
      {"met by read_line on an empty file", "", {}, false},
      {"met at a 0x1A", "A\r\n\x1A", {"A"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = file_with(c.bytes);
    TextReader reader = TextReader::open_for_input(path);
    for (const std::string& line : c.lines) EXPECT_EQ(reader.read_line(), line);
    if (c.ask_at_end) {
      EXPECT_TRUE(reader.at_end());
    } else if (c.lines.empty()) {
      EXPECT_EQ(raised_code([&] { reader.read_line(); }), 62);
    }
    testsupport::append_file(path, "B\r\nC\r\n");
    expect_at_end_for_good(reader);
    reader.close();
  }
}

TEST_F(TextReaderTest, DataAddedBeforeTheEndIsMetIsRead) {
  std::string path = file_with("A\r\n");
  TextReader reader = TextReader::open_for_input(path);
  EXPECT_EQ(reader.read_line(), "A");
  testsupport::append_file(path, "B\r\n");
  EXPECT_FALSE(reader.at_end());
  EXPECT_EQ(reader.read_line(), "B");
  expect_at_end_for_good(reader);
  reader.close();
}

// A pipe shows how much the reader asked for: what it did not take stays in it.
TEST_F(TextReaderTest, ReadsTheFileIn512ByteBlocks) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFO in the file system, and its named pipes (\\\\.\\pipe\\) are device paths the "
                  "path rules refuse";
#else
  std::string path = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  int pipe_end = ::open(path.c_str(), O_RDWR);  // keeps the open from waiting
  ASSERT_GE(pipe_end, 0);
  std::string data = "A\r\n" + letters(997);
  ASSERT_EQ(::write(pipe_end, data.data(), data.size()), static_cast<ssize_t>(data.size()));

  TextReader reader = TextReader::open_for_input(path);
  EXPECT_EQ(reader.read_line(), "A");
  int waiting = -1;
  ASSERT_EQ(::ioctl(pipe_end, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 1000 - 512);

  ::close(pipe_end);  // the rest stays readable, then the pipe ends
  EXPECT_EQ(reader.read_line(), letters(997));
  expect_at_end_for_good(reader);
  reader.close();
#endif
}

}  // namespace
