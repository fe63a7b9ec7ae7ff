// What the sysop is given besides the programs: the README's crontab line
// and the Windows task, each checked as a sysop meets it.
#include <gtest/gtest.h>

#include "testsupport/board.h"
#include "testsupport/clock.h"
#include "testsupport/files.h"
#include "testsupport/missing_tool.h"
#include "testsupport/process.h"

namespace {

using namespace testsupport;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The README's crontab line, without its schedule and its wait, for the
// board of the test; its PATH line, with this build's programs first.
struct CrontabLine {
  std::string command;
  std::string path;
};

CrontabLine crontab_line(const std::string& board) {
  std::string readme = read_file(std::string(SAGELET_SOURCE_DIR) + "/README.md").value_or("");
  const std::string path = "    PATH=/usr/local/bin:";
  const std::string start = "\n    0,15,30,45 * * * * cd /srv/bbs/tips && sleep 30 && ";
  std::size_t path_at = readme.find(path);
  std::size_t at = readme.find(start);
  if (path_at == std::string::npos || at == std::string::npos) return {};
  std::string command = readme.substr(at + start.size(), readme.find('\n', at + 1) - at - start.size());
  std::string directories = readme.substr(path_at + path.size(), readme.find('\n', path_at) - path_at - path.size());
  return {"cd " + shell_quoted(board) + " && " + command,
          "PATH=" + std::string(SAGELET_BINARY_DIR) + "/bin:" + directories};
}

// chronic keeps a good run's output to itself; after a failed one cron
// mails what the pair showed and what the check finds, and the line ends
// with the run's own status.
TEST(SageletCrontabLine, MailsOnlyAFailedRunWithItsCause) {
  if (program_on_path("chronic").empty()) throw MissingTool("chronic (Debian's moreutils)");
  Board board(example_board);
  CrontabLine line = crontab_line(board.path());
  ASSERT_FALSE(line.command.empty()) << "no crontab line in README.md";
  std::vector<std::string> environment = frozen_clock("00:06:30");
  environment.push_back(line.path);
  RunResult good = run({"sh", "-c", line.command}, ".", environment);
  EXPECT_EQ(good.status, 0) << line.path << "\n" << good.errors;
  EXPECT_EQ(good.output + good.errors, "");
  EXPECT_TRUE(board.exists("ansi.ans"));

  board.remove("sagelet.dat");
  RunResult failed = run({"sh", "-c", line.command}, ".", environment);
  EXPECT_EQ(failed.status, 53);
  EXPECT_NE(failed.output.find("Sagelet"), std::string::npos) << failed.output;
  EXPECT_NE(failed.output.find("sagelet.dat: error: missing"), std::string::npos) << failed.output;
}

// Task Scheduler may validate what it imports; the schema fixes the order
// of a trigger's elements and of an action's.
TEST(SageletWindowsTask, ValidatesAgainstTheSchemaItUses) {
  std::string xmllint = program_on_path("xmllint");
  if (xmllint.empty()) throw MissingTool("xmllint (Debian's libxml2-utils)");
  std::string windows = std::string(SAGELET_SOURCE_DIR) + "/packaging/windows/";
  std::string schema = windows + "task-schema.xsd";
  RunResult valid = run({xmllint, "--noout", "--schema", schema, windows + "sagelet-task.xml"});
  EXPECT_EQ(valid.status, 0) << valid.errors;

  std::string task = read_file(windows + "sagelet-task.xml").value_or("");
  EXPECT_NE(task.find("<StartWhenAvailable>true</StartWhenAvailable>"), std::string::npos);
  EXPECT_NE(task.find("<Arguments>/d /c sagelet-run.cmd &lt;NUL</Arguments>"), std::string::npos);
  // The same task with its parts out of order, as a validating import sees it.
  struct Case {
    const char* what;
    std::string from, to;
  };
  const Case cases[] = {
      {"a trigger's Enabled after its StartBoundary",
       "<Enabled>true</Enabled>\n      <StartBoundary>2026-01-01T00:00:30</StartBoundary>",
       "<StartBoundary>2026-01-01T00:00:30</StartBoundary>\n      <Enabled>true</Enabled>"},
      {"an action's WorkingDirectory before its Command", "<Command>", "<WorkingDirectory>C:\\BBS</WorkingDirectory><Command>"},
      {"a priority out of range", "<Priority>7</Priority>", "<Priority>11</Priority>"},
  };
  TempDir work;
  for (const Case& broken : cases) {
    SCOPED_TRACE(broken.what);
    ASSERT_NE(task.find(broken.from), std::string::npos);
    write_file(work / "task.xml", replaced(task, broken.from, broken.to));
    RunResult invalid = run({xmllint, "--noout", "--schema", schema, work / "task.xml"});
    EXPECT_NE(invalid.status, 0) << invalid.errors;
    EXPECT_NE(invalid.errors.find("fails to validate"), std::string::npos) << invalid.errors;
  }
}

}  // namespace
