// sagelet carries none of the renderer's weight: it loads libansilove for
// --png alone, and without it says where it comes from.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "testsupport/board.h"
#include "testsupport/missing_tool.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

namespace sagelet {

namespace {

using namespace testsupport;

TEST(SageletPng, SageletNeedsOnlyTheCLibrary) {
  std::string readelf = program_on_path("readelf");
  if (readelf.empty()) throw MissingTool("readelf (Debian's binutils)");
  RunResult dynamic = run({readelf, "-d", SAGELET_TOOL});
  ASSERT_EQ(dynamic.status, 0) << dynamic.errors;
  // The C library, its loader and, where the build links them dynamically,
  // the C++ runtime and a sanitizer's.
  const std::regex allowed(R"(lib(c|m)\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]+|libstdc\+\+\.so\.6|libgcc_s\.so\.1|)"
                           R"(lib(a|ub)san\.so\.[0-9]+)");
  const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
  int count = 0;
  for (std::sregex_iterator at(dynamic.output.begin(), dynamic.output.end(), needed), end; at != end; ++at, ++count) {
    EXPECT_TRUE(std::regex_match((*at)[1].str(), allowed)) << (*at)[1];
  }
  EXPECT_GT(count, 0) << dynamic.output;
}

// With the library there, and with a library path that hides it behind a
// file that is no library.
TEST(SageletPng, RendersWhereTheLibraryIsAndNamesItsPackageWhereNot) {
  TempDir work;
  std::filesystem::create_directory(work / "hidden");
  write_file(work / "hidden/libansilove.so.1", "");
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    int status;
    const char* errors;
  };
  const Case cases[] = {
      {"installed", {}, 0, ""},
      {"hidden",
       {"LD_LIBRARY_PATH=" + work / "hidden"},
       1,
       "sagelet: --png needs libansilove.so.1, from Debian's package libansilove1 (apt install libansilove1): "},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    Board board(example_board);
    std::string picture = work / (std::string(each.what) + ".png");
    RunResult shown = run({SAGELET_TOOL, "show", "--png", picture, "--tip", "3", board.path()}, ".", each.environment);
    EXPECT_EQ(shown.status, each.status) << shown.errors;
    EXPECT_EQ(shown.errors.substr(0, std::string(each.errors).size()), each.errors);
    if (each.status == 0) {
      EXPECT_EQ(read_file(picture).value_or("").substr(0, 8), "\x89PNG\r\n\x1a\n");
    } else {
      EXPECT_FALSE(read_file(picture));
    }
  }
}

}  // namespace

}  // namespace sagelet
