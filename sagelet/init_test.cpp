// sagelet init: a board made from the sample an install holds, never over
// a file there, as the board's user when root makes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>

#include "testsupport/accounts.h"
#include "testsupport/board.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

namespace sagelet {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

constexpr unsigned nobody = 65534;

// What the build tree holds as an install does, copied where the board's
// user reaches it: sagelet and the programs beside it, and the sample.
const ReachableInstall& install() {
  static const ReachableInstall copied;
  return copied;
}
std::string tool() { return install().programs + "/sagelet"; }
std::string programs() { return fs::canonical(install().programs).string(); }
std::string sample() { return fs::canonical(install().sample).string(); }

// A directory that others may pass through, for the board of a plain user.
struct Place {
  Place() { fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add); }
  TempDir dir{Reach::every_user};
  std::string board = dir / "board";
};

// sagelet init of the board in place, as its sysop: root names the plain
// user whose board it is.
RunResult init(const Place& place, std::vector<std::string> options = {}) {
  std::vector<std::string> words = {tool(), "init"};
  if (::geteuid() == 0) words.insert(words.end(), {"--user", "nobody"});
  words.insert(words.end(), options.begin(), options.end());
  words.push_back("board");
  return run(words, place.dir.path());
}

unsigned owner_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_uid;
}

unsigned sysop() { return ::geteuid() == 0 ? nobody : ::geteuid(); }

std::string made_files() {
  return "board/sagelet.cfg: copied from " + sample() + "/sagelet.cfg\n" + "board/sagelet.dat: copied from " +
         sample() + "/sagelet.dat\n" + "board/SGLT10-2.EXE: a link to " + programs() + "/SGLT10-2.EXE\n";
}
// Root is told the command as root types it, others with sudo before it.
const std::string clean_end = std::string("No problems found.\nTo run it every quarter hour: ") +
                              (::geteuid() == 0 ? "" : "sudo ") + "sagelet enable board\n";

TEST(SageletInit, MakesABoardFromTheInstalledSample) {
  struct Start {
    const char* name;
    bool directory_there;
  };
  for (const Start& start : {Start{"a missing directory", false}, Start{"an empty directory", true}}) {
    SCOPED_TRACE(start.name);
    Place place;
    if (start.directory_there) {
      fs::create_directory(place.board);
      ASSERT_EQ(::chown(place.board.c_str(), sysop(), sysop()), 0);
    }
    RunResult result = init(place);
    std::string made = start.directory_there ? ""
                       : ::geteuid() == 0    ? "board: made, owned by nobody:nogroup\n"
                                             : "board: made\n";
    EXPECT_EQ(result.output, made + made_files() + clean_end);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(place.board + "/sagelet.cfg"), example_file("sagelet.cfg"));
    EXPECT_EQ(read_file(place.board + "/sagelet.dat"), example_file("sagelet.dat"));
    EXPECT_EQ(fs::read_symlink(place.board + "/SGLT10-2.EXE"), programs() + "/SGLT10-2.EXE");
    for (const char* name : {"", "/sagelet.cfg", "/sagelet.dat", "/SGLT10-2.EXE"})
      EXPECT_EQ(owner_of(place.board + name), sysop()) << name;
    // The board runs: both screens are written.
    RunResult pair = run({SGLT10_1_PATH}, place.board);
    EXPECT_EQ(pair.status, 0) << pair.output;
  }
}

// What stands in the board stays as it is, named; the rest is made, and the
// check tells what is still wrong.
TEST(SageletInit, NeverReplacesAFileThere) {
  struct There {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string said;     // init's line for it
    std::string finding;  // the start of the check's
  };
  const There cases[] = {
      {"sagelet.cfg of the sysop's own",
       [](const std::string& b) { write_file(b + "/sagelet.cfg", "Mine\r\nr\r\np.asc\r\na.ans\r\n"); },
       "board/sagelet.cfg: there already; left as it is\n", ""},
      {"sagelet.dat a link to nothing",
       [](const std::string& b) { fs::create_symlink("gone.dat", b + "/sagelet.dat"); },
       "board/sagelet.dat: there already; left as it is\n", "board/sagelet.dat: error: missing; "},
      {"SGLT10-2.EXE a link to nothing",
       [](const std::string& b) { fs::create_symlink("/usr/local/bin/SGLT10-2.EXE.gone", b + "/SGLT10-2.EXE"); },
       "board/SGLT10-2.EXE: there already; left as it is\n",
       "board/SGLT10-2.EXE: error: a link to \"/usr/local/bin/SGLT10-2.EXE.gone\", which is not there (a dangling "
       "link): SGLT10-1 "
       "writes the plain screen but cannot start SGLT10-2, so no ANSI screen is written; put a copy or a link in its "
       "place, e.g.: "
       "ln -sf " +
           programs() + "/SGLT10-2.EXE .\n"},
  };
  for (const There& there : cases) {
    SCOPED_TRACE(there.name);
    Place place;
    fs::create_directory(place.board);
    there.make(place.board);
    std::string name = there.said.substr(6, there.said.find(':') - 6);
    std::string before = fs::is_symlink(place.board + "/" + name) ? fs::read_symlink(place.board + "/" + name).string()
                                                                  : read_file(place.board + "/" + name).value_or("");
    for (const std::string& path : {place.board, place.board + "/" + name})
      ASSERT_EQ(::lchown(path.c_str(), sysop(), sysop()), 0);
    RunResult result = init(place);
    EXPECT_NE(result.output.find(there.said), std::string::npos) << result.output;
    std::string after = fs::is_symlink(place.board + "/" + name) ? fs::read_symlink(place.board + "/" + name).string()
                                                                 : read_file(place.board + "/" + name).value_or("");
    EXPECT_EQ(after, before);
    EXPECT_EQ(result.output.find("copied from " + sample() + "/" + name), std::string::npos) << result.output;
    if (there.finding.empty()) {
      EXPECT_TRUE(result.output.ends_with(clean_end)) << result.output;
      EXPECT_EQ(result.status, 0);
    } else {
      EXPECT_NE(result.output.find("\n" + there.finding), std::string::npos) << result.output;
      EXPECT_EQ(result.status, 1);
    }
    // Made again, it changes nothing more.
    RunResult again = init(place);
    EXPECT_EQ(again.output.find("copied"), std::string::npos) << again.output;
    EXPECT_EQ(again.output.find("a link to /"), std::string::npos) << again.output;
  }
}

// Root makes the board of a plain user with that user's rights: what it
// makes is theirs, and what the user may not write it does not write.
TEST(SageletInit, AsRootForAPlainUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes a board for another user";
  // Below a directory that is missing too, made as root's.
  Place place;
  RunResult deep = run({tool(), "init", "--user", "nobody", "srv/bbs/tips/"}, place.dir.path());
  EXPECT_EQ(deep.status, 0) << deep.output << deep.errors;
  EXPECT_EQ(owner_of(place.dir / "srv/bbs"), 0u);
  for (const char* name : {"", "/sagelet.cfg", "/sagelet.dat", "/SGLT10-2.EXE"})
    EXPECT_EQ(owner_of(place.dir / "srv/bbs/tips" + name), nobody) << name;

  // Without --user, a directory the user owns is theirs.
  Place owned;
  fs::create_directory(owned.board);
  ASSERT_EQ(::chown(owned.board.c_str(), nobody, nobody), 0);
  RunResult by_owner = run({tool(), "init", "board"}, owned.dir.path());
  EXPECT_EQ(by_owner.output, made_files() + clean_end);
  EXPECT_EQ(owner_of(owned.board + "/sagelet.dat"), nobody);

  struct Refusal {
    const char* name;
    std::vector<std::string> options;
    bool root_directory;  // else missing
    std::string says;
    int status;
  };
  Place refused;
  const Refusal refusals[] = {
      {"no user for a missing directory",
       {},
       false,
       "sagelet init: say whose board it is with --user NAME: the pair never runs as root\nTry 'sagelet init "
       "--help'.\n",
       2},
      {"no user for root's directory",
       {},
       true,
       "sagelet init: board is root's: say whose board it is with --user NAME (the pair never runs as root)\n"
       "Try 'sagelet init --help'.\n",
       2},
      {"root named",
       {"--user", "root"},
       false,
       "sagelet init: the pair never runs as root: name the board's sysop with --user\nTry 'sagelet init --help'.\n",
       2},
      {"an unknown user",
       {"--user", "nosuch"},
       false,
       "sagelet init: no user 'nosuch'\nTry 'sagelet init --help'.\n",
       2},
      {"root's directory for a user",
       {"--user", "nobody"},
       true,
       "sagelet init: board/sagelet.cfg: nobody may not make files in \"" + refused.board +
           "\" (owner root:root, mode rwxr-xr-x); give it to nobody first: chown nobody: " + refused.board + "\n",
       1},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    fs::remove_all(refused.board);
    if (refusal.root_directory) fs::create_directory(refused.board);
    std::vector<std::string> words = {tool(), "init"};
    words.insert(words.end(), refusal.options.begin(), refusal.options.end());
    words.push_back("board");
    RunResult result = run(words, refused.dir.path());
    EXPECT_EQ(result.errors, refusal.says);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, refusal.status);
    EXPECT_EQ(fs::exists(refused.board), refusal.root_directory);
    EXPECT_FALSE(fs::exists(refused.board + "/sagelet.cfg"));
  }
}

// A sample the user may not read is named as such: the board, which the
// user may write, is not blamed for it.
TEST(SageletInit, NamesASampleTheUserCannotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes a board for another user";
  ReachableInstall hidden;
  fs::permissions(hidden.sample, fs::perms::owner_all, fs::perm_options::replace);
  Place place;
  RunResult result = run({hidden.programs + "/sagelet", "init", "--user", "nobody", "board"}, place.dir.path());
  EXPECT_EQ(result.errors, "sagelet init: nobody cannot read \"" + fs::canonical(hidden.sample).string() +
                               "/sagelet.cfg\": Permission denied\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(fs::exists(place.board + "/sagelet.cfg"));
}

// A board directory that cannot be made is said in init's own words: the
// directory that refuses it, its owner and mode.
TEST(SageletInit, SaysWhyTheBoardDirectoryCannotBeMade) {
  Place place;
  std::string closed = place.dir / "closed";
  fs::create_directory(closed);
  fs::permissions(closed,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  fs::perm_options::replace);
  std::vector<std::string> words = {tool(), "init", "closed/tips"};
  if (::geteuid() == 0) {
    words.insert(words.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    fs::permissions(closed, fs::perms::owner_write, fs::perm_options::remove);
  }
  RunResult result = run(words, place.dir.path());
  std::string says = "sagelet init: closed/tips: cannot be made: you may not make files in \"" +
                     fs::canonical(closed).string() + "\" (owner ";
  EXPECT_EQ(result.errors.rfind(says, 0), 0u) << result.errors;
  EXPECT_EQ(result.errors.find("filesystem error"), std::string::npos) << result.errors;
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(fs::exists(closed + "/tips"));
}

// A directory of the system's, by any spelling or link, is made no board:
// enable would refuse it, and no user is given one.
TEST(SageletInit, NeverInADirectoryOfTheSystems) {
  Place place;
  fs::create_symlink("/usr/lib", place.dir / "lib");
  struct Case {
    std::string board;
    std::string named;  // as the refusal names it
  };
  const Case cases[] = {
      {"/etc/sagelet-init-board", "/etc/sagelet-init-board"},
      {"lib/sagelet-init-board/", "/usr/lib/sagelet-init-board"},
      {"/srv/", "/srv"},
      {"../../../../../../../..", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    std::vector<std::string> words = {tool(), "init"};
    if (::geteuid() == 0) words.insert(words.end(), {"--user", "nobody"});
    words.push_back(c.board);
    RunResult result = run(words, place.dir.path());
    EXPECT_EQ(result.errors, "sagelet init: \"" + c.named +
                                 "\" is a directory of the system's, no board's: name a directory of the board's "
                                 "own\nTry 'sagelet init --help'.\n");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(fs::exists(c.named + "/sagelet.cfg"));
  }
  EXPECT_FALSE(fs::exists("/etc/sagelet-init-board"));
  EXPECT_FALSE(fs::exists("/usr/lib/sagelet-init-board"));
}

TEST(SageletInit, UsageErrors) {
  struct Usage {
    std::vector<std::string> words;
    std::string says;
  };
  const Usage usages[] = {
      {{"--user"}, "sagelet init: --user needs a value\n"},
      {{"--user="}, "sagelet init: --user needs a value\n"},
      {{"--users", "x"}, "sagelet init: unknown option '--users'\n"},
      {{"one", "two"}, "sagelet init: one board directory only, not also 'two'\n"},
  };
  for (const Usage& usage : usages) {
    std::vector<std::string> words = {tool(), "init"};
    words.insert(words.end(), usage.words.begin(), usage.words.end());
    SCOPED_TRACE(words.back());
    TempDir place;
    RunResult result = run(words, place.path());
    EXPECT_EQ(result.errors, usage.says + "Try 'sagelet init --help'.\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(fs::is_empty(place.path()));
  }
}

// A sagelet away from an install finds no sample, and says where it looked.
TEST(SageletInit, NamesTheMissingSample) {
  TempDir alone;
  fs::copy_file(SAGELET_TOOL, alone / "sagelet");
  Place place;
  RunResult result = run({alone / "sagelet", "init", "--", "board"}, place.dir.path());
  EXPECT_EQ(result.errors,
            "sagelet init: no sample board in \"" + fs::canonical(alone.path()).parent_path().string() +
                "/share/sagelet/example\", where sagelet looks for it (../share/sagelet/example from its own "
                "directory): is sagelet installed?\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(fs::exists(place.board));
}

}  // namespace

}  // namespace sagelet
