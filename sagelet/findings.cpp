/*
 * Turns a list of findings into the text a command prints, and tells whether the list holds an
 * error. The report is built in one pass in the order given; a count for each pair of file and
 * kind decides whether a finding gets its own line, gives way to a summary or is left out. The
 * summary looks ahead through the rest of the list, so it can stand where the first finding held
 * back would have stood.
 */
#include "sagelet/findings.h"

#include <map>
#include <string_view>
#include <utility>

#include "platform/whole_files.h"
#include "sagelet/text_display.h"

namespace sagelet {

namespace {

// Of findings of one kind in a file, the report shows this many and sums
// up the rest.
constexpr std::size_t findings_shown_of_a_kind = 3;

// "5, 9, 12 to 36"
std::string line_list(const std::vector<int>& lines) {
  std::string list;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t last = i;
    while (last + 1 < lines.size() && lines[last + 1] == lines[last] + 1) ++last;
    list += (list.empty() ? "" : ", ") + std::to_string(lines[i]);
    // A run of two is written as a pair, a longer one as a range: 5, 6 gives "5, 6", but 5, 6, 7
    // gives "5 to 7".
    if (last > i) list += (last == i + 1 ? ", " : " to ") + std::to_string(lines[last]);
    i = last + 1;
  }
  return list;
}

// The findings of the kind of findings[from] in its file, from there on, in
// one line.
std::string summed_up(const std::vector<Finding>& findings, std::size_t from) {
  const Finding& first = findings[from];
  std::vector<int> lines;
  std::size_t count = 0;
  for (std::size_t i = from; i < findings.size(); ++i) {
    if (findings[i].file != first.file || findings[i].kind != first.kind) continue;
    ++count;
    // Only the last line kept is compared, so repeats drop out when they follow one another; the
    // count still includes them.
    if (findings[i].line > 0 && (lines.empty() || lines.back() != findings[i].line)) lines.push_back(findings[i].line);
  }
  std::string where = lines.empty() ? "" : (lines.size() == 1 ? " (line " : " (lines ") + line_list(lines) + ")";
  return std::to_string(count) + " more " + first.kind + where + "; 'sagelet check --verbose' shows each";
}

}  // namespace

bool has_errors(const std::vector<Finding>& findings) {
  for (const Finding& finding : findings) {
    if (finding.severity == Severity::error) return true;
  }
  return false;
}

std::string findings_report(const std::vector<Finding>& findings, const std::string& prefix, bool colour,
                            bool verbose) {
  auto painted = [colour](std::string_view sgr, const std::string& text) {
    return colour ? "\x1b[" + std::string(sgr) + "m" + text + "\x1b[0m" : text;
  };
  std::string report;
  std::size_t errors = 0;
  std::map<std::pair<std::string, std::string>, std::size_t> shown_of_kind;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    bool error = finding.severity == Severity::error;
    // Counted before any finding is skipped, so the closing totals include those summed up.
    errors += error ? 1 : 0;
    std::string text = finding.text;
    int line = finding.line;
    if (!verbose && !finding.kind.empty()) {
      // The count before this one: 0 to 2 are shown, 3 becomes the summary, more are skipped. Of
      // ten alike, three are shown and the fourth line says "7 more".
      std::size_t before = shown_of_kind[{finding.file, finding.kind}]++;
      if (before > findings_shown_of_a_kind) continue;
      if (before == findings_shown_of_a_kind) {
        text = summed_up(findings, i);
        line = 0;
      }
    }
    // No file name: the board directory itself; a file named from / stands
    // as it is. Any of them may hold bytes a terminal acts on.
    std::string where = prefix + finding.file;
    // The prefix ends in a separator, which is cut off here: "board/" is shown as "board".
    if (finding.file.empty())
      where = prefix.empty() ? "." : prefix.substr(0, prefix.size() - 1);
    else if (platform::path_of(finding.file).is_absolute())
      where = finding.file;
    where = shown_name(where) + ":";
    if (line > 0) where += std::to_string(line) + ":";
    report +=
        painted("1", where) + " " + painted(error ? "31" : "35", error ? "error:" : "warning:") + " " + text + "\n";
  }
  if (findings.empty()) return painted("32", "No problems found.") + "\n";
  std::size_t warnings = findings.size() - errors;
  auto counted = [](std::size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
  // The list is not empty here, so at least one of the two counts is above zero.
  std::string count = errors && warnings ? counted(errors, "error") + " and " + counted(warnings, "warning")
                      : errors           ? counted(errors, "error")
                                         : counted(warnings, "warning");
  return report + painted(errors ? "1;31" : "1;35", count + " found.") + "\n";
}

}  // namespace sagelet
