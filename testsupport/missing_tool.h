// A test that needs a tool the machine lacks (tmux, libfaketime, ...) stops
// with this error. CTest reports such a test as skipped with the error's
// text, and scripts/test fails any run that holds one, so that a run never
// passes by leaving tests out. And one that uses what its labels do not
// say it needs fails, so that the labels stay true.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport {

// Every such text starts so; scripts/test looks for it in the test log.
inline constexpr std::string_view missing_tool_marker = "missing tool: ";

class MissingTool : public std::runtime_error {
 public:
  // what: the tool and where it comes from, e.g. "tmux (Debian's tmux)".
  explicit MissingTool(std::string_view what)
      : std::runtime_error(std::string(missing_tool_marker) + std::string(what) + "; scripts/test installs it") {}
};

// Fails the test unless CTest labelled it LABEL (program: libfaketime,
// terminal: tmux), that is, unless its sagelet_add_tests names it among
// the tests that need WHAT. CTest hands a test its labels in
// SAGELET_TEST_LABELS; run otherwise, a test is not held to them.
inline void expect_label(std::string_view label, std::string_view what) {
  const char* given = std::getenv("SAGELET_TEST_LABELS");
  if (given == nullptr) return;
  for (std::string_view labels = given; !labels.empty();) {
    std::string_view one = labels.substr(0, labels.find(','));
    if (one == label) return;
    labels.remove_prefix(one.size() < labels.size() ? one.size() + 1 : one.size());
  }
  std::string keyword(label);
  for (char& c : keyword) c = static_cast<char>(c - 'a' + 'A');
  throw std::logic_error("this test uses " + std::string(what) + " but is not labelled " + std::string(label) +
                         ": name it among the " + keyword + " tests of its sagelet_add_tests");
}

}  // namespace testsupport
