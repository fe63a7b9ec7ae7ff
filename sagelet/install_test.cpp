// What `cmake --install` puts in place and what the Debian package holds.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <set>

#include "sagelet/code_page.h"
#include "testsupport/board.h"
#include "testsupport/frozen_clock.h"
#include "testsupport/missing_tool.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

namespace sagelet {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

// Paths are relative to the prefix. The set is compared whole, so an extra file fails the tests as
// a missing one does: whatever the install gains or loses must change here too.
const std::set<std::string> installed_files = {
    "bin/SGLT10-1.EXE",
    "bin/SGLT10-2.EXE",
    "bin/sagelet",
    "lib/systemd/system/sagelet@.service",
    "lib/systemd/system/sagelet@.timer",
    "share/doc/sagelet/changelog.gz",
    "share/doc/sagelet/copyright",
    "share/man/man1/SGLT10-1.EXE.1.gz",
    "share/man/man1/SGLT10-2.EXE.1.gz",
    "share/man/man1/sagelet.1.gz",
    "share/man/man5/sagelet.cfg.5.gz",
    "share/man/man5/sagelet.dat.5.gz",
    "share/sagelet/example/sagelet.cfg",
    "share/sagelet/example/sagelet.dat",
};

// Walks the whole tree and names what it finds from root: with root /tmp/x, /tmp/x/bin/sagelet
// gives "bin/sagelet". A link to a file counts under its own name, which is how the second manual
// page gets into the set; directories are left out, so an empty one goes unnoticed.
std::set<std::string> files_under(const std::string& root) {
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(root).string());
  }
  return files;
}

// Follows links and looks at the owner's bit alone.
bool executable(const std::string& path) {
  return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// The tree below prefix holds the files listed, and the units name the
// programs installed there.
void expect_installed_tree(const std::string& root, const std::string& prefix) {
  // root is where the files lie now, prefix where they will lie when used. The two differ for an
  // unpacked package: root ends in "/root/usr" while the units must say "/usr".
  EXPECT_EQ(files_under(root), installed_files);
  for (const char* program : {"bin/SGLT10-1.EXE", "bin/SGLT10-2.EXE", "bin/sagelet"}) {
    EXPECT_TRUE(executable(root + "/" + program)) << program;
  }
  EXPECT_EQ(read_file(root + "/share/sagelet/example/sagelet.cfg"), example_file("sagelet.cfg"));
  EXPECT_EQ(read_file(root + "/share/sagelet/example/sagelet.dat"), example_file("sagelet.dat"));
  // A unit that cannot be read becomes an empty text, so the searches below fail instead of the
  // test reading an empty optional.
  std::string service = read_file(root + "/lib/systemd/system/sagelet@.service").value_or("");
  // The line ends on both sides make this match a whole line: a commented-out ExecStart or one
  // with further arguments does not pass.
  EXPECT_NE(service.find("\nExecStart=" + prefix + "/bin/SGLT10-1.EXE\n"), std::string::npos) << service;
  // systemd replaces %f with the instance name, unescaped and as an absolute path, so the board
  // directory comes from the name of the unit.
  EXPECT_NE(service.find("\nWorkingDirectory=%f\n"), std::string::npos) << service;
  std::string timer = read_file(root + "/lib/systemd/system/sagelet@.timer").value_or("");
  EXPECT_NE(timer.find("\nOnCalendar=*:00,15,30,45:30\n"), std::string::npos) << timer;
  // Both program names find the one page.
  EXPECT_EQ(fs::read_symlink(root + "/share/man/man1/SGLT10-2.EXE.1.gz"), "SGLT10-1.EXE.1.gz");
}

TEST(SageletInstall, PutsProgramsPagesBoardAndUnitsUnderThePrefix) {
  TempDir prefix;
  RunResult install = run({CMAKE_COMMAND_PATH, "--install", SAGELET_BINARY_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.status, 0) << install.output << install.errors;
  // Installed straight to its place, the tree is used where it lies, so root and prefix are the
  // same.
  expect_installed_tree(prefix.path(), prefix.path());
  RunResult version = run({prefix.path() + "/bin/sagelet", "--version"});
  EXPECT_EQ(version.output, "sagelet 1.0.0\n");
}

// From an install's bin, init finds that install's sample board and
// SGLT10-2.EXE, whatever the prefix.
TEST(SageletInstall, InitFindsTheSampleAndTheProgramOfItsPrefix) {
  TempDir prefix;
  ASSERT_EQ(run({CMAKE_COMMAND_PATH, "--install", SAGELET_BINARY_DIR, "--prefix", prefix.path()}).status, 0);
  // The board's user runs the programs linked there.
  fs::permissions(prefix.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  std::string board = prefix.path() + "/srv/tips";
  std::vector<std::string> words = {prefix.path() + "/bin/sagelet", "init", board};
  // Goes in after "init", before the board. Root has to name a user here, since a directory still
  // missing has no owner to take.
  if (::geteuid() == 0) words.insert(words.begin() + 2, {"--user", "nobody"});
  RunResult init = run(words);
  EXPECT_EQ(init.status, 0) << init.output << init.errors;
  std::string example = prefix.path() + "/share/sagelet/example";
  // init looks for the sample from bin by "../share/sagelet/example" and normalises the path, so
  // the line shows no "bin/.." in it.
  EXPECT_NE(init.output.find(board + "/sagelet.dat: copied from " + example + "/sagelet.dat\n"), std::string::npos)
      << init.output;
  EXPECT_EQ(read_file(board + "/sagelet.cfg"), read_file(example + "/sagelet.cfg"));
  EXPECT_EQ(read_file(board + "/sagelet.dat"), read_file(example + "/sagelet.dat"));
  EXPECT_EQ(fs::read_symlink(board + "/SGLT10-2.EXE"), prefix.path() + "/bin/SGLT10-2.EXE");
  EXPECT_NE(init.output.find("\nNo problems found.\n"), std::string::npos) << init.output;
}

TEST(SageletInstall, ManualPagesFormatWithoutWarnings) {
  TempDir prefix;
  ASSERT_EQ(run({CMAKE_COMMAND_PATH, "--install", SAGELET_BINARY_DIR, "--prefix", prefix.path()}).status, 0);
  std::string man = prefix.path() + "/share/man";
  for (const char* page :
       {"man1/SGLT10-1.EXE.1", "man1/SGLT10-2.EXE.1", "man1/sagelet.1", "man5/sagelet.cfg.5", "man5/sagelet.dat.5"}) {
    SCOPED_TRACE(page);
    // The shell gives the status of groff, the last of the pipe; a failing gzip shows in what it
    // writes to standard error.
    std::string unpack = "gzip -dc " + std::string(page) + ".gz | ";
    // -ww turns on all warnings and -z drops the formatted page. Warnings need not change the exit
    // status, so the empty error output is what proves there are none.
    RunResult groff = run({"sh", "-c", unpack + "groff -ww -man -z"}, man);
    EXPECT_EQ(groff.errors, "");
    EXPECT_EQ(groff.status, 0);
    RunResult shown = run({"sh", "-c", unpack + "groff -man -Tutf8"}, man);
    // An empty page would format without a warning too; this asks for some real text.
    EXPECT_GT(shown.output.size(), 200u);
  }
}

TEST(SageletInstall, SystemdUnitsVerifyAndFireThirtySecondsPastEachQuarterHour) {
  std::string analyze = program_on_path("systemd-analyze");
  if (analyze.empty()) throw MissingTool("systemd-analyze (Debian's systemd)");
  TempDir prefix;
  ASSERT_EQ(run({CMAKE_COMMAND_PATH, "--install", SAGELET_BINARY_DIR, "--prefix", prefix.path()}).status, 0);
  Board board(example_board);
  std::string instance = run({"systemd-escape", "--path", board.path()}).output;
  // Takes off the newline that systemd-escape prints, which would else end up in the unit file
  // names.
  instance.pop_back();
  TempDir units;
  // The template gets its instance from the file name, so the copies carry the escaped board path
  // between "@" and the suffix.
  std::string unit = units.path() + "/sagelet@" + instance;
  fs::copy_file(prefix.path() + "/lib/systemd/system/sagelet@.service", unit + ".service");
  fs::copy_file(prefix.path() + "/lib/systemd/system/sagelet@.timer", unit + ".timer");
  RunResult verify = run({analyze, "verify", "--man=no", unit + ".service", unit + ".timer"});
  EXPECT_EQ(verify.errors, "");
  EXPECT_EQ(verify.status, 0);

  // Starting at 23:40, six runs cross both an hour and midnight. The expression repeats the one
  // expect_installed_tree looks for in the timer: change both together. TZ keeps the printed times
  // in UTC.
  RunResult calendar =
      run({analyze, "calendar", "--iterations=6", "--base-time=2024-03-01 23:40:00 UTC", "*:00,15,30,45:30"}, ".",
          {"TZ=UTC"});
  std::size_t at = 0;
  for (const char* elapse : {"2024-03-01 23:45:30", "2024-03-02 00:00:30", "2024-03-02 00:15:30", "2024-03-02 00:30:30",
                             "2024-03-02 00:45:30", "2024-03-02 01:00:30"}) {
    // Each search starts where the last time was found, so the times must come in this order. Once
    // one is missing, at is npos and the later ones fail as well.
    at = calendar.output.find(elapse, at);
    EXPECT_NE(at, std::string::npos) << elapse << " in\n" << calendar.output;
  }
}

TEST(SageletPackage, DebianPackageHoldsTheInstallAndRunsThePair) {
  TempDir work;
  RunResult cpack = run({CPACK_COMMAND_PATH, "-G", "DEB", "--config",
                         std::string(SAGELET_BINARY_DIR) + "/CPackConfig.cmake", "-B", work.path()});
  ASSERT_EQ(cpack.status, 0) << cpack.output << cpack.errors;
  std::string package;
  for (const fs::directory_entry& entry : fs::directory_iterator(work.path())) {
    if (entry.path().extension() == ".deb") package = entry.path().string();
  }
  ASSERT_FALSE(package.empty());
  EXPECT_EQ(run({"dpkg-deb", "-f", package, "Package"}).output, "sagelet\n");
  EXPECT_EQ(run({"dpkg-deb", "-f", package, "Version"}).output, "1.0.0\n");

  std::string root = work.path() + "/root";
  ASSERT_EQ(run({"dpkg-deb", "-x", package, root}).status, 0);
  // Counts from the top of the package, while the next line looks below usr only: together they
  // show that nothing is installed outside /usr.
  EXPECT_EQ(files_under(root).size(), installed_files.size());
  expect_installed_tree(root + "/usr", "/usr");

  // The sysop's way: a copy of the sample board, with a link to SGLT10-2.EXE.
  std::string board = work.path() + "/board";
  fs::copy(root + "/usr/share/sagelet/example", board);
  fs::create_symlink(root + "/usr/bin/SGLT10-2.EXE", board + "/SGLT10-2.EXE");
  // The time frozen here must stay the one given to show --at below, or the screens compared would
  // be of different times.
  RunResult pair = run({root + "/usr/bin/SGLT10-1.EXE"}, board, frozen_clock("00:06:00"));
  EXPECT_EQ(pair.status, 0);
  EXPECT_NE(pair.output.find("Generating ANSI screen."), std::string::npos) << pair.output;
  std::string plain = read_file(board + "/plain.asc").value_or("");
  std::string ansi = read_file(board + "/ansi.ans").value_or("");
  EXPECT_EQ(plain.size(), 556u + 21);
  EXPECT_EQ(ansi.size(), 648u + 21);
  // The packaged sagelet shows the same screens.
  std::string sagelet = root + "/usr/bin/sagelet";
  // The screen files are in code page 437 and show prints UTF-8, so the file is converted before
  // the two are compared.
  EXPECT_EQ(run({sagelet, "show", "--at", "00:06", "--plain", board}).output, cp437_to_utf8(plain));
  EXPECT_EQ(run({sagelet, "show", "--at", "00:06", "--ansi", board}).output, cp437_to_utf8(ansi));
  RunResult check = run({sagelet, "check", board});
  EXPECT_EQ(check.output, "No problems found.\n");

  // Debian's own checker finds nothing to warn of, let alone an error.
  std::string lintian = program_on_path("lintian");
  if (lintian.empty()) throw MissingTool("lintian (Debian's lintian)");
  // A limit of 0 lists every tag instead of cutting long lists short. Warnings alone can leave the
  // status 0, so the output has to be empty too.
  RunResult lint = run({lintian, "--tag-display-limit", "0", package});
  EXPECT_EQ(lint.status, 0) << lint.output << lint.errors;
  EXPECT_EQ(lint.output, "");
}

}  // namespace

}  // namespace sagelet
