// A test that needs a tool the machine lacks (tmux, libfaketime, ...) stops
// with this error. CTest reports such a test as skipped with the error's
// text, and scripts/test fails any run that holds one, so that a run never
// passes by leaving tests out.
#pragma once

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

}  // namespace testsupport
