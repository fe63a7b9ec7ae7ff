// What a check finds on a board, and the report it makes of it.
#pragma once

#include <string>
#include <vector>

namespace sagelet {

// An error makes a run fail or write the wrong thing; a warning makes the
// screen look other than the sysop meant, or puts the board at risk.
enum class Severity { error, warning };

struct Finding {
  std::string file;  // name within the board directory
  int line = 0;      // counted from 1 as the programs count; 0: the whole file
  std::string text;
  Severity severity = Severity::error;
  // Findings of one kind on many lines ("lines of UTF-8 text") are summed
  // up after the first few; "" for a finding that stands alone.
  std::string kind = "";
};

// Whether any of the findings is an error: what a command's status tells.
bool has_errors(const std::vector<Finding>& findings);

// Makes the report: one line for each finding, its place put before it with
// prefix, and a count. Unless verbose, the findings of one kind in a file
// past the first few are summed up in one line.
std::string findings_report(const std::vector<Finding>& findings, const std::string& prefix, bool colour,
                            bool verbose = false);

}  // namespace sagelet
