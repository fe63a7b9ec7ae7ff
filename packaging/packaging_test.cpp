// What the sysop is given besides the programs: the README's crontab line,
// the Windows task and the package's maintainer scripts, each checked as a
// sysop meets it.
#include <gtest/gtest.h>
#include <filesystem>
#include <set>

#include "testsupport/board.h"
#include "testsupport/frozen_clock.h"
#include "testsupport/missing_tool.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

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
  const std::string start = "\n    */15 * * * * cd /srv/bbs/tips && sleep 30 && ";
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
      {"an action's WorkingDirectory before its Command", "<Command>",
       "<WorkingDirectory>C:\\BBS</WorkingDirectory><Command>"},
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

std::set<std::string> entries_under(const std::string& root) {
  std::set<std::string> entries;
  for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(root))
    entries.insert(entry.path().lexically_relative(root).string());
  return entries;
}

// On an image below DPKG_ROOT, whose systemd is not running: removal takes
// down the links to the boards' timers and purge the drop-ins of 'sagelet
// enable', and nothing else, neither a sysop's own drop-in beside one nor
// another package's timer.
TEST(SageletMaintainerScripts, RemoveAndPurgeTakeOnlyWhatEnableWrote) {
  TempDir image;
  std::string units = image / "etc/systemd/system";
  std::filesystem::create_directories(units + "/timers.target.wants");
  std::filesystem::create_directories(units + "/sagelet@srv-bbs-tips.service.d");
  std::filesystem::create_directories(units + "/sagelet@srv-bbs-other.service.d");
  write_file(units + "/sagelet@srv-bbs-tips.service.d/sagelet-enable.conf", "[Service]\n");
  write_file(units + "/sagelet@srv-bbs-other.service.d/sagelet-enable.conf", "[Service]\n");
  write_file(units + "/sagelet@srv-bbs-other.service.d/nice.conf", "[Service]\nNice=5\n");
  std::string wants = units + "/timers.target.wants/";
  for (const char* timer : {"sagelet@srv-bbs-tips.timer", "sagelet@srv-bbs-other.timer", "apt-daily.timer"})
    std::filesystem::create_symlink("/lib/systemd/system/" + std::string(timer), wants + timer);
  std::string scripts = std::string(SAGELET_SOURCE_DIR) + "/packaging/debian/";
  std::vector<std::string> environment = {"DPKG_ROOT=" + image.path(), "DPKG_MAINTSCRIPT_PACKAGE=sagelet"};

  RunResult prerm = run({"sh", scripts + "prerm", "remove"}, ".", environment);
  EXPECT_EQ(prerm.status, 0) << prerm.errors;
  RunResult postrm = run({"sh", scripts + "postrm", "remove"}, ".", environment);
  EXPECT_EQ(postrm.status, 0) << postrm.errors;
  EXPECT_EQ(entries_under(units), (std::set<std::string>{
                                      "sagelet@srv-bbs-other.service.d",
                                      "sagelet@srv-bbs-other.service.d/nice.conf",
                                      "sagelet@srv-bbs-other.service.d/sagelet-enable.conf",
                                      "sagelet@srv-bbs-tips.service.d",
                                      "sagelet@srv-bbs-tips.service.d/sagelet-enable.conf",
                                      "timers.target.wants",
                                      "timers.target.wants/apt-daily.timer",
                                  }));

  RunResult purge = run({"sh", scripts + "postrm", "purge"}, ".", environment);
  EXPECT_EQ(purge.status, 0) << purge.errors;
  EXPECT_EQ(entries_under(units), (std::set<std::string>{
                                      "sagelet@srv-bbs-other.service.d",
                                      "sagelet@srv-bbs-other.service.d/nice.conf",
                                      "timers.target.wants",
                                      "timers.target.wants/apt-daily.timer",
                                  }));
  // An upgrade leaves the boards' timers be.
  std::filesystem::create_symlink("/lib/systemd/system/sagelet@.timer", wants + "sagelet@srv-bbs-tips.timer");
  RunResult upgrade = run({"sh", scripts + "prerm", "upgrade", "1.0.0"}, ".", environment);
  EXPECT_EQ(upgrade.status, 0) << upgrade.errors;
  EXPECT_TRUE(std::filesystem::is_symlink(wants + "sagelet@srv-bbs-tips.timer"));
}

// Removed and installed again, the package enables again the timers the
// removal disabled, each whose drop-in is still there, and says so; purge
// forgets them, and the timers' stamps with them.
TEST(SageletMaintainerScripts, RemoveAndInstallKeepWhatWasEnabledUntilPurge) {
  TempDir image;
  std::string units = image / "etc/systemd/system";
  std::string wants = units + "/timers.target.wants/";
  std::string stamps = image / "var/lib/systemd/timers/";
  std::filesystem::create_directories(image / "usr/lib/systemd/system");
  std::filesystem::copy_file(std::string(SAGELET_SOURCE_DIR) + "/packaging/systemd/sagelet@.timer",
                             image / "usr/lib/systemd/system/sagelet@.timer");
  std::filesystem::create_directories(wants);
  std::filesystem::create_directories(stamps);
  for (const char* board : {"srv-bbs-tips", "srv-bbs-gone"}) {
    std::string timer = "sagelet@" + std::string(board) + ".timer";
    std::filesystem::create_symlink("/usr/lib/systemd/system/sagelet@.timer", wants + timer);
    write_file(stamps + "stamp-" + timer, "");
  }
  write_file(stamps + "stamp-apt-daily.timer", "");
  std::filesystem::create_directories(units + "/sagelet@srv-bbs-tips.service.d");
  write_file(units + "/sagelet@srv-bbs-tips.service.d/sagelet-enable.conf",
             "[Service]\nEnvironment=\"SAGELET_WRITABLE=/srv/bbs/tips\"\n");
  std::string scripts = std::string(SAGELET_SOURCE_DIR) + "/packaging/debian/";
  std::vector<std::string> environment = {"DPKG_ROOT=" + image.path(), "DPKG_MAINTSCRIPT_PACKAGE=sagelet"};

  RunResult prerm = run({"sh", scripts + "prerm", "remove"}, ".", environment);
  EXPECT_EQ(prerm.status, 0) << prerm.errors;
  EXPECT_EQ(prerm.output,
            "sagelet: sagelet@srv-bbs-gone.timer is stopped and disabled; installed again, the package enables it "
            "again (purge forgets it)\n"
            "sagelet: sagelet@srv-bbs-tips.timer is stopped and disabled; installed again, the package enables it "
            "again (purge forgets it)\n");
  EXPECT_FALSE(std::filesystem::is_symlink(wants + "sagelet@srv-bbs-tips.timer"));
  EXPECT_EQ(run({"sh", scripts + "postrm", "remove"}, ".", environment).status, 0);
  // The sysop took one board's drop-in away meanwhile: that one stays off.
  RunResult postinst = run({"sh", scripts + "postinst", "configure", ""}, ".", environment);
  EXPECT_EQ(postinst.status, 0) << postinst.errors;
  EXPECT_EQ(postinst.output,
            "sagelet: sagelet@srv-bbs-gone.timer was enabled before the package was removed, but its drop-in is "
            "gone: not enabled again\n"
            "sagelet: sagelet@srv-bbs-tips.timer is enabled again, as before the package was removed\n");
  EXPECT_TRUE(std::filesystem::is_symlink(wants + "sagelet@srv-bbs-tips.timer"));
  EXPECT_FALSE(std::filesystem::is_symlink(wants + "sagelet@srv-bbs-gone.timer"));
  EXPECT_FALSE(std::filesystem::exists(image / "var/lib/sagelet"));
  // An upgrade's configure finds nothing to enable again.
  EXPECT_EQ(run({"sh", scripts + "postinst", "configure", "1.0.0"}, ".", environment).output, "");

  EXPECT_EQ(run({"sh", scripts + "prerm", "remove"}, ".", environment).status, 0);
  EXPECT_EQ(run({"sh", scripts + "postrm", "remove"}, ".", environment).status, 0);
  RunResult purge = run({"sh", scripts + "postrm", "purge"}, ".", environment);
  EXPECT_EQ(purge.status, 0) << purge.errors;
  EXPECT_EQ(purge.output, "sagelet: the boards' timers are forgotten: sagelet enable sets each up anew\n");
  EXPECT_FALSE(std::filesystem::exists(image / "var/lib/sagelet"));
  EXPECT_EQ(entries_under(stamps), std::set<std::string>{"stamp-apt-daily.timer"});
  // Installed after the purge, nothing comes back.
  EXPECT_EQ(run({"sh", scripts + "postinst", "configure", ""}, ".", environment).output, "");
  EXPECT_FALSE(std::filesystem::is_symlink(wants + "sagelet@srv-bbs-tips.timer"));
}

// A drop-in an earlier enable wrote, without the line the unit runs a board
// by, gets it on configure, made of its own directories, as enable writes it.
TEST(SageletMaintainerScripts, ConfigureCompletesAnEarlierDropIn) {
  TempDir image;
  std::string drop_ins = image / "etc/systemd/system/sagelet@srv-bbs-tips.service.d";
  std::filesystem::create_directories(drop_ins);
  const std::string earlier =
      "[Service]\nDynamicUser=no\nUser=bbs\nGroup=bbs\nReadWritePaths=\"/srv/bbs/tips\"\n"
      "ReadWritePaths=\"/srv/pub 50%%\"\n";
  write_file(drop_ins + "/sagelet-enable.conf", earlier);
  std::string scripts = std::string(SAGELET_SOURCE_DIR) + "/packaging/debian/";
  std::vector<std::string> environment = {"DPKG_ROOT=" + image.path(), "DPKG_MAINTSCRIPT_PACKAGE=sagelet"};
  const std::string completed = earlier +
                                "# The same, one a line, for the check after a failed run; the unit\n"
                                "# runs no board without it.\n"
                                "Environment=\"SAGELET_WRITABLE=/srv/bbs/tips\\n/srv/pub 50%%\"\n";
  for (int again = 0; again < 2; ++again) {
    RunResult configure = run({"sh", scripts + "postinst", "configure", "1.0.0"}, ".", environment);
    EXPECT_EQ(configure.status, 0) << configure.errors;
    EXPECT_EQ(configure.output,
              again ? ""
                    : "sagelet: /etc/systemd/system/sagelet@srv-bbs-tips.service.d/sagelet-enable.conf names its "
                      "directories for the check after a failed run\n");
    EXPECT_EQ(read_file(drop_ins + "/sagelet-enable.conf"), completed);
  }
}

}  // namespace
