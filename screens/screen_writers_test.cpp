// What both screen writers do alike, written once over both; what each
// screen looks like is in plain_screen_test.cpp and ansi_screen_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

#include "screens/ansi_screen.h"
#include "screens/plain_screen.h"
#include "testsupport/writer_fixture.h"
#include "textio/line_sink.h"
#include "textio/run_time_error.h"

namespace {

using namespace writer_fixture;

// Gives the typed tests one set of names over the plain writer. Ansi offers the same static
// members, and a test compiles only if both have what it uses.
struct Plain {
  // Returns the config's own field by reference, so a test can send the writer elsewhere by
  // assigning to it.
  static std::string& path(TipConfig& config) { return config.plain_screen_path; }
  static void write(const TipConfig& config, const TipTable& tips, float hour) {
    write_plain_screen(config, tips, hour);
  }
  static void write(const LineSink& sink, const TipConfig& config, const TipTable& tips, float hour) {
    write_plain_screen(sink, config, tips, hour);
  }
  static std::string screen(std::string_view bbs_name, const std::vector<expected::NumberedLine>& lines) {
    return expected::plain_screen(bbs_name, lines);
  }
};

struct Ansi {
  static std::string& path(TipConfig& config) { return config.ansi_screen_path; }
  static void write(const TipConfig& config, const TipTable& tips, float hour) {
    write_ansi_screen(config, tips, hour);
  }
  static void write(const LineSink& sink, const TipConfig& config, const TipTable& tips, float hour) {
    write_ansi_screen(sink, config, tips, hour);
  }
  static std::string screen(std::string_view bbs_name, const std::vector<expected::NumberedLine>& lines) {
    return expected::ansi_screen(bbs_name, lines);
  }
};

template <typename Writer>
class ScreenWriter : public ScreenWriterTest {
 protected:
  std::string written(float hour) {
    Writer::write(config, tips, hour);
    return testsupport::read_file(Writer::path(config)).value_or("<no file>");
  }
};

// Makes test names end in Plain or Ansi instead of an index.
class WriterName {
 public:
  template <typename Writer>
  static std::string GetName(int) {
    // Whatever is not Plain is called Ansi, so a third writer in the list needs a case here.
    return std::is_same_v<Writer, Plain> ? "Plain" : "Ansi";
  }
};

using Writers = testing::Types<Plain, Ansi>;
TYPED_TEST_SUITE(ScreenWriter, Writers, WriterName);

TYPED_TEST(ScreenWriter, TheLastSlotShowsTipTwelve) {
  EXPECT_EQ(this->written(at_02_50), TypeParam::screen(this->config.bbs_name, this->lines({34, 35, 36})));
}

// The sysop's preview and the fuzz take the lines in memory.
TYPED_TEST(ScreenWriter, MemoryGetsTheBytesOfTheFile) {
  for (float hour : {at_00_06, at_00_15, at_02_50}) {
    SCOPED_TRACE(hour);
    // Declared inside the loop, so each hour starts from an empty text.
    std::string memory;
    TypeParam::write(lines_to(memory), this->config, this->tips, hour);
    EXPECT_EQ(memory, this->written(hour));
  }
}

TYPED_TEST(ScreenWriter, ReplacesALongerFileEntirely) {
  // Far longer than either screen: if the open did not cut the old file, x bytes would remain
  // after the new end.
  testsupport::write_file(TypeParam::path(this->config), std::string(10000, 'x'));
  EXPECT_EQ(this->written(at_00_15), TypeParam::screen(this->config.bbs_name, {}));
}

TYPED_TEST(ScreenWriter, FailuresOfTheOpenReachTheCaller) {
  struct Case {
    std::string path;
    std::uint16_t code;
  };
  for (const Case& c : {Case{this->dir / "missing/screen", 76}, Case{"", 52}, Case{this->dir.path(), 75}}) {
    SCOPED_TRACE(c.path);
    TypeParam::path(this->config) = c.path;
    try {
      TypeParam::write(this->config, this->tips, at_00_06);
      // Reached only if the write did not throw. An exception of another type passes the catch
      // below and fails the test too.
      ADD_FAILURE() << "no error";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number(), c.code);
    }
  }
  // The failed open must not have made the directory on its way.
  EXPECT_FALSE(std::filesystem::exists(this->dir / "missing"));
}

}  // namespace
