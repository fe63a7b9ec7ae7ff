/*
 * Checks read_config against a table of file contents and the values or raised number each must
 * give. Every case runs twice, through a path and through a reader over the same bytes in memory,
 * and both ways must agree. Reading through the path must also leave the file's bytes and the
 * count of open descriptors as they were. A second test takes the default file name from the
 * current directory.
 */
#include "tipengine/tip_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testsupport/raised.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "textio/text_reader.h"

using namespace std::string_literals;
using testsupport::raised_code;

namespace {

struct ConfigCase {
  const char* name;
  // A std::string, not a char pointer, so that the case with 0x00 bytes, written with the s
  // suffix, keeps what follows them.
  std::string bytes;
  // The four values, or the number read_config raises.
  std::optional<TipConfig> config;
  // 0 stands for nothing raised; 62 is expected wherever the data ends before a fourth line.
  int error = 0;
};

TipConfig values(std::string bbs_name, std::string reserved_line, std::string plain, std::string ansi) {
  return {std::move(bbs_name), std::move(reserved_line), std::move(plain), std::move(ansi)};
}

TEST(ReadConfigTest, ReadsTheFirstFourLinesAsTheyStand) {
  const std::string name_200(200, 'N');
  // Literals are split after \x1A because a hex escape takes in every hex digit that follows:
  // joined to "ansi.ans" it would swallow the a.
  const ConfigCase cases[] = {
      {"four lines", "My Board\r\nanything\r\nplain.asc\r\nansi.ans\r\n",
       values("My Board", "anything", "plain.asc", "ansi.ans")},
      {"two lines", "My Board\r\nanything\r\n", std::nullopt, 62},
      {"three lines", "My Board\r\nanything\r\nplain.asc\r\n", std::nullopt, 62},
      {"0x1A before the fourth line",
       "My Board\r\nanything\r\nplain.asc\r\n\x1A"
       "ansi.ans\r\n",
       std::nullopt, 62},
      {"empty file", "", std::nullopt, 62},
      {"five lines, 0x1A after the fourth",
       "B\r\nR\r\nP\r\nA\r\n\x1A"
       "more\r\n",
       values("B", "R", "P", "A")},
      {"lines after the fourth are ignored", "B\r\nR\r\nP\r\nA\r\nfive\r\nsix", values("B", "R", "P", "A")},
      {"last line without terminator", "B\r\nR\r\nP\r\nansi.ans", values("B", "R", "P", "ansi.ans")},
      {"empty fourth line", "B\r\nR\r\nP\r\n\r\n", values("B", "R", "P", "")},
      {"all four lines empty", "\r\n\r\n\r\n\r\n", values("", "", "", "")},
      {"spaces are kept", "  My Board  \r\n \r\nplain.asc \r\n ansi.ans\r\n",
       values("  My Board  ", " ", "plain.asc ", " ansi.ans")},
      {"line feeds alone: one single line", "B\nR\nP\nA\n", std::nullopt, 62},
      {"CR alone ends lines", "B\rR\rP\rA\r", values("B", "R", "P", "A")},
      {"0x00 is dropped", "My\0 Board\r\nR\r\npl\0ain.asc\r\nA\r\n"s, values("My Board", "R", "plain.asc", "A")},
      {"bytes of 0x80 and over and control bytes are kept", "\xCD\xB0 Board \x1B[1m\t\xFF\r\nR\r\nP\r\nA\r\n",
       values("\xCD\xB0 Board \x1B[1m\t\xFF", "R", "P", "A")},
      {"line of 200 bytes", name_200 + "\r\nR\r\nP\r\nA\r\n", values(name_200, "R", "P", "A")},
  };
  testsupport::TempDir dir;
  const std::string path = dir / "sagelet.cfg";
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::write_file(path, c.bytes);
    // Counted after the write, so that only a descriptor read_config leaves open can make a
    // difference.
    int descriptors = testsupport::open_descriptor_count();
    TipConfig config;
    // The assignment is skipped when read_config raises, so config then keeps its empty strings.
    EXPECT_EQ(raised_code([&] { config = read_config(path); }), c.error);
    if (c.config) {
      EXPECT_EQ(config.bbs_name, c.config->bbs_name);
      EXPECT_EQ(config.reserved_line, c.config->reserved_line);
      EXPECT_EQ(config.plain_screen_path, c.config->plain_screen_path);
      EXPECT_EQ(config.ansi_screen_path, c.config->ansi_screen_path);
    }
    // Closed again, whether it raised or not.
    EXPECT_EQ(testsupport::open_descriptor_count(), descriptors);
    EXPECT_EQ(testsupport::read_file(path), c.bytes);
    // The same bytes in memory give the same values.
    TipConfig from_memory;
    EXPECT_EQ(raised_code([&] {
                TextReader reader = TextReader::from_memory(c.bytes);
                from_memory = read_config(reader);
              }),
              c.error);
    // After a raise both sides are still empty, so the loop holds for failing cases too.
    for (const ConfigLine& line : config_lines) EXPECT_EQ(from_memory.*line.field, config.*line.field) << line.name;
  }
}

TEST(ReadConfigTest, ReadsSageletCfgFromTheCurrentDirectory) {
  testsupport::TempDir dir;
  testsupport::CurrentDirectory here(dir.path());
  // No file exists yet in the fresh directory, which is what 53 reports here.
  EXPECT_EQ(raised_code([] { read_config(); }), 53);
  testsupport::write_file(dir / "sagelet.cfg", "Board\r\n\r\nplain.asc\r\nansi.ans\r\n");
  TipConfig config = read_config();
  EXPECT_EQ(config.bbs_name, "Board");
  EXPECT_EQ(config.ansi_screen_path, "ansi.ans");
}

}  // namespace
