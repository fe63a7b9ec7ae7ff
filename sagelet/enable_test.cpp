// sagelet enable and disable on a system image, as systemctl --root works
// on one, and the unit as enable leaves it: its sandbox scored and verified
// by systemd's own analyser.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "sagelet/enable.h"
#include "testsupport/accounts.h"
#include "testsupport/board.h"
#include "testsupport/missing_tool.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

namespace sagelet {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

constexpr const char* board_in_image = "/srv/bbs/tips";
constexpr const char* instance = "sagelet@srv-bbs-tips";

// An image with the package installed below /usr, systemd's targets, a user
// bbs (1234) and the sample board in /srv/bbs/tips, owned by bbs.
struct Image {
  Image() {
    RunResult install =
        run({CMAKE_COMMAND_PATH, "--install", SAGELET_BINARY_DIR, "--prefix", "/usr"}, ".", {"DESTDIR=" + root});
    if (install.status != 0) throw std::runtime_error(install.errors);
    fs::create_directories(root + "/etc");
    // The targets the units name, for systemd-analyze verify.
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib/systemd/system")) {
      if (entry.path().extension() == ".target")
        fs::copy(entry.path(), root + "/usr/lib/systemd/system/", fs::copy_options::skip_existing);
    }
    // The shell the unit's checks run in, for systemd-analyze verify.
    fs::create_directories(root + "/bin");
    fs::copy_file(fs::canonical("/bin/sh"), root + "/bin/sh");
    owner = ::geteuid() == 0 ? 1234 : ::geteuid();
    std::string id = std::to_string(owner);
    write_file(root + "/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nbbs:x:" + id + ":" + id +
                                         "::/srv/bbs:/usr/sbin/nologin\n"
                                         "sysop:x:1300:1301::/home/sysop:/bin/sh\n");
    write_file(root + "/etc/group", "root:x:0:\nbbs:x:" + id + ":\nstaff:x:1301:\n");
    fs::create_directories(board());
    write_file(board() + "/sagelet.cfg", example_file("sagelet.cfg"));
    write_file(board() + "/sagelet.dat", example_file("sagelet.dat"));
    fs::create_symlink("/usr/bin/SGLT10-2.EXE", board() + "/SGLT10-2.EXE");
    give_to(owner);
  }
  void give_to(unsigned user) const {
    if (::geteuid() != 0) return;
    for (const std::string& path : {root + "/srv/bbs", board(), board() + "/sagelet.cfg", board() + "/sagelet.dat"})
      EXPECT_EQ(::chown(path.c_str(), user, user), 0) << path;
  }
  std::string board() const { return root + board_in_image; }
  std::string drop_in() const { return root + "/etc/systemd/system/" + instance + ".service.d/sagelet-enable.conf"; }
  std::string timer_link() const { return root + "/etc/systemd/system/timers.target.wants/" + instance + ".timer"; }

  RunResult sagelet(std::vector<std::string> words) const {
    words.insert(words.begin(), SAGELET_TOOL);
    words.insert(words.begin() + 2, {"--root", root});
    return run(words);
  }

  TempDir directory;
  std::string root = directory.path();
  unsigned owner = 0;
};

const std::string drop_in_head =
    "# Written by 'sagelet enable'; 'sagelet disable' removes it.\n"
    "# The pair runs as the board's owner, never as root, and may write in\n"
    "# the board directory and the directories of its two screens only.\n"
    "[Service]\n"
    "DynamicUser=no\n";

// The drop-in's end: the directories it opens, named again for the check
// after a failed run (as unit_quoted writes each, the sign '%' doubled).
std::string sandbox_tail(const std::vector<std::string>& written) {
  std::string text =
      "# The same, one a line, for the check after a failed run; the unit\n"
      "# runs no board without it.\n"
      "Environment=\"SAGELET_WRITABLE=";
  for (std::size_t k = 0; k < written.size(); ++k) text += (k > 0 ? "\\n" : "") + written[k];
  return text + "\"\n";
}

TEST(SageletEnable, RunsThePairAsTheOwnerOfTheBoardAndLinksTheTimer) {
  Image image;
  RunResult enable = image.sagelet({"enable", board_in_image});
  ASSERT_EQ(enable.status, 0) << enable.output << enable.errors;
  EXPECT_EQ(enable.output,
            std::string(instance) +
                ".timer runs the pair in /srv/bbs/tips as bbs:bbs every quarter hour once the image boots.\n");
  EXPECT_EQ(read_file(image.drop_in()),
            drop_in_head + "User=bbs\nGroup=bbs\nReadWritePaths=\"/srv/bbs/tips\"\n" + sandbox_tail({"/srv/bbs/tips"}));
  EXPECT_EQ(fs::read_symlink(image.timer_link()), "/usr/lib/systemd/system/sagelet@.timer");
  // What the pair may write is root's to know alone.
  struct stat info {};
  ASSERT_EQ(::stat(image.drop_in().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  // Again, the same; then disable takes all of it away.
  EXPECT_EQ(image.sagelet({"enable", board_in_image}).status, 0);
  RunResult disable = image.sagelet({"disable", board_in_image});
  EXPECT_EQ(disable.status, 0) << disable.errors;
  EXPECT_EQ(disable.output, std::string(instance) + ".timer is stopped and disabled.\n");
  EXPECT_FALSE(fs::exists(fs::path(image.drop_in()).parent_path()));
  EXPECT_FALSE(fs::is_symlink(image.timer_link()));
  // Once more: nothing is enabled there, and it says so, as systemctl
  // disable of a disabled unit ends 0.
  RunResult again = image.sagelet({"disable", board_in_image});
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(again.output,
            "Nothing was enabled in /srv/bbs/tips: it has no sagelet-enable.conf of 'sagelet enable'; "
            "nothing else changed.\n");
}

// One board, one timer, however it is spelled: through a link, absolute in
// the image or relative, enable finds the board it has a timer for already,
// and disable by any spelling takes that one away.
TEST(SageletEnable, OneTimerForABoardWhateverItsSpelling) {
  Image image;
  fs::create_symlink("/srv/bbs/tips", image.root + "/srv/tips");
  fs::create_symlink("bbs/./tips/", image.root + "/srv/relative");
  RunResult first = image.sagelet({"enable", "/srv/tips"});
  ASSERT_EQ(first.status, 0) << first.errors;
  std::string timer_line =
      std::string(instance) +
      ".timer runs the pair in /srv/bbs/tips as bbs:bbs every quarter hour once the image boots.\n";
  EXPECT_EQ(first.output, timer_line);
  for (const char* spelling : {"/srv/relative", "/srv/bbs/tips/"}) {
    SCOPED_TRACE(spelling);
    RunResult again = image.sagelet({"enable", spelling});
    EXPECT_EQ(again.status, 0) << again.errors;
    // Spelled the way it is found, it is simply the board.
    std::string same;
    if (std::string_view(spelling) != "/srv/bbs/tips/") {
      same.append(spelling).append(" is the board in /srv/bbs/tips, whose timer ");
      same.append(instance).append(".timer is there already: it is set up anew.\n");
    }
    EXPECT_EQ(again.output, same + timer_line);
  }
  std::vector<std::string> drop_ins;
  for (const fs::directory_entry& entry : fs::directory_iterator(image.root + "/etc/systemd/system"))
    if (entry.path().filename().string().starts_with("sagelet@")) drop_ins.push_back(entry.path().filename());
  EXPECT_EQ(drop_ins, std::vector<std::string>{std::string(instance) + ".service.d"});

  RunResult disable = image.sagelet({"disable", "/srv/relative"});
  EXPECT_EQ(disable.status, 0) << disable.errors;
  EXPECT_EQ(disable.output, std::string(instance) + ".timer is stopped and disabled.\n");
  EXPECT_FALSE(fs::exists(fs::path(image.drop_in()).parent_path()));
  EXPECT_FALSE(fs::is_symlink(image.timer_link()));
}

TEST(SageletEnable, OpensTheScreensDirectoriesForWriting) {
  Image image;
  fs::create_directories(image.root + "/srv/bbs/screens");
  fs::create_directories(image.root + "/srv/pub 50%");
  write_file(image.board() + "/sagelet.cfg", "Board\r\nr\r\n/srv/bbs/screens/plain.asc\r\n../../pub 50%/ansi.ans\r\n");
  RunResult enable = image.sagelet({"enable", "/srv/bbs/./tips/"});
  ASSERT_EQ(enable.status, 0) << enable.output << enable.errors;
  EXPECT_EQ(read_file(image.drop_in()), drop_in_head +
                                            "User=bbs\nGroup=bbs\n"
                                            "ReadWritePaths=\"/srv/bbs/tips\"\n"
                                            "ReadWritePaths=\"/srv/bbs/screens\"\n"
                                            "ReadWritePaths=\"/srv/pub 50%%\"\n" +
                                            sandbox_tail({"/srv/bbs/tips", "/srv/bbs/screens", "/srv/pub 50%%"}));
}

// The programs write a screen beside the file a link names (and the link
// stays a link), so that directory is opened too: links in the image are
// followed within it, to their end.
TEST(SageletEnable, OpensTheDirectoriesLinkedScreensAreWrittenIn) {
  Image image;
  for (const char* directory : {"/srv/www", "/srv/bbs/screens", "/srv/pub"})
    fs::create_directories(image.root + directory);
  write_file(image.board() + "/sagelet.cfg", "Board\r\nr\r\nplain.asc\r\n/srv/bbs/ansi.ans\r\n");
  fs::create_symlink("/srv/www/plain.asc", image.board() + "/plain.asc");
  fs::create_symlink("screens/ansi.ans", image.root + "/srv/bbs/ansi.ans");
  fs::create_symlink("/srv/pub/ansi.ans", image.root + "/srv/bbs/screens/ansi.ans");
  RunResult enable = image.sagelet({"enable", board_in_image});
  ASSERT_EQ(enable.status, 0) << enable.output << enable.errors;
  EXPECT_EQ(read_file(image.drop_in()), drop_in_head +
                                            "User=bbs\nGroup=bbs\n"
                                            "ReadWritePaths=\"/srv/bbs/tips\"\n"
                                            "ReadWritePaths=\"/srv/www\"\n"
                                            "ReadWritePaths=\"/srv/bbs\"\n"
                                            "ReadWritePaths=\"/srv/pub\"\n" +
                                            sandbox_tail({"/srv/bbs/tips", "/srv/www", "/srv/bbs", "/srv/pub"}));
}

// A ".." after a linked directory leaves the directory the link leads to,
// as the kernel walks a path, and the run writes where that is.
TEST(SageletEnable, FollowsLinkedDirectoriesAsTheKernelDoes) {
  Image image;
  for (const char* directory : {"/srv/bbs/elsewhere/dir", "/srv/www/pages", "/srv/pub"})
    fs::create_directories(image.root + directory);
  write_file(image.board() + "/sagelet.cfg", "Board\r\nr\r\nsub/plain.txt\r\n/srv/link/ansi.ans\r\n");
  fs::create_symlink("../elsewhere/dir", image.board() + "/sub");
  fs::create_symlink("../q.txt", image.root + "/srv/bbs/elsewhere/dir/plain.txt");
  // An absolute link on the way is taken from the image; the end need not be there.
  fs::create_symlink("/srv/www/pages", image.root + "/srv/link");
  fs::create_symlink("../../pub/x.ans", image.root + "/srv/www/pages/ansi.ans");
  RunResult enable = image.sagelet({"enable", board_in_image});
  ASSERT_EQ(enable.status, 0) << enable.output << enable.errors;
  EXPECT_EQ(read_file(image.drop_in()), drop_in_head +
                                            "User=bbs\nGroup=bbs\n"
                                            "ReadWritePaths=\"/srv/bbs/tips\"\n"
                                            "ReadWritePaths=\"/srv/bbs/elsewhere/dir\"\n"
                                            "ReadWritePaths=\"/srv/bbs/elsewhere\"\n"
                                            "ReadWritePaths=\"/srv/www/pages\"\n"
                                            "ReadWritePaths=\"/srv/pub\"\n" +
                                            sandbox_tail({"/srv/bbs/tips", "/srv/bbs/elsewhere/dir",
                                                          "/srv/bbs/elsewhere", "/srv/www/pages", "/srv/pub"}));
}

// On this system the board is checked with the rights the pair will have:
// a screen directory only root may write fails every run of the timer.
TEST(SageletEnable, ChecksTheBoardAsTheUserThePairRunsAs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the check as another user";
  ReachableInstall install;
  TempDir place(Reach::every_user);
  fs::permissions(place.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  std::string board = place / "board", www = place / "www";
  fs::create_directory(board);
  fs::create_directory(www);
  write_file(board + "/sagelet.cfg", "Board\r\nr\r\nplain.asc\r\n" + www + "/ansi.ans\r\n");
  write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
  fs::create_symlink(install.programs + "/SGLT10-2.EXE", board + "/SGLT10-2.EXE");
  give_to_nobody({board, board + "/sagelet.cfg", board + "/sagelet.dat"});
  RunResult escaped = run({"systemd-escape", "--path", board});
  std::string drop_ins =
      "/etc/systemd/system/sagelet@" + escaped.output.substr(0, escaped.output.find('\n')) + ".service.d";

  RunResult enable = run({SAGELET_TOOL, "enable", board});
  EXPECT_EQ(enable.status, 1);
  // The refusal names the user, the path and the right missing.
  EXPECT_EQ(enable.errors,
            "sagelet enable: the board has errors (above) for nobody:nogroup, as whom the pair is to "
            "run: mend them, then enable it\n");
  EXPECT_EQ(enable.output, board + "/sagelet.cfg:4: error: ANSI screen path \"" + www +
                               "/ansi.ans\": nobody may not make files in \"" + www +
                               "\" (owner root:root, mode rwxr-xr-x); the plain screen is written, then SGLT10-2 stops "
                               "with 75 \"Path/File access error\"\n1 error found.\n");
  EXPECT_FALSE(fs::exists(drop_ins));

  // Nor may the user be kept from the board by a directory above it.
  fs::permissions(place.path(), fs::perms::owner_all, fs::perm_options::replace);
  enable = run({SAGELET_TOOL, "enable", board});
  EXPECT_EQ(enable.status, 1);
  EXPECT_EQ(enable.errors, "sagelet enable: nobody cannot enter '" + board + "': Permission denied\n");
  EXPECT_FALSE(fs::exists(drop_ins));
  fs::remove_all(drop_ins);
}

// A board root owns, run as a user who may not write in it: the refusal
// names the user, the directory and its rights, where root's own check of
// the same board finds nothing.
TEST(SageletEnable, NamesTheRightTheUserLacks) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run the check as another user";
  ReachableInstall install;
  TempDir place(Reach::every_user);
  fs::permissions(place.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  std::string board = place / "board";
  fs::create_directory(board);
  write_file(board + "/sagelet.cfg", example_file("sagelet.cfg"));
  write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
  fs::create_symlink(install.programs + "/SGLT10-2.EXE", board + "/SGLT10-2.EXE");
  EXPECT_EQ(run({SAGELET_TOOL, "check", board}).output, "No problems found.\n");
  RunResult enable = run({SAGELET_TOOL, "enable", "--user", "nobody", board});
  EXPECT_EQ(enable.status, 1);
  const std::string lacks = "nobody may not make files in \"" + board + "\" (owner root:root, mode rwxr-xr-x); ";
  EXPECT_EQ(enable.output, board + "/sagelet.cfg:3: error: plain screen path \"plain.asc\": " + lacks +
                               "SGLT10-1 meets 75 \"Path/File access error\" and ends without a word: neither screen "
                               "is written\n" +
                               board + "/sagelet.cfg:4: error: ANSI screen path \"ansi.ans\": " + lacks +
                               "the plain screen is written, then SGLT10-2 stops with 75 \"Path/File access error\"\n"
                               "2 errors found.\n");
  EXPECT_EQ(enable.errors,
            "sagelet enable: the board has errors (above) for nobody:nogroup, as whom the pair is to "
            "run: mend them, then enable it\n");
}

// Whoever else may write the board could run code as its user: enable says
// so, and goes on.
TEST(SageletEnable, WarnsOfABoardOthersMayWrite) {
  Image image;
  fs::permissions(image.board(), fs::perms::others_write, fs::perm_options::add);
  RunResult enable = image.sagelet({"enable", board_in_image});
  EXPECT_EQ(enable.status, 0) << enable.errors;
  EXPECT_EQ(enable.output.rfind(
                image.board() + ": warning: the board directory may be written by any user (it is writable by others), "
                                "who could then run code as bbs, as whom the pair is to run; let only bbs write it "
                                "(chown, chmod go-w)\n1 warning found.\n",
                0),
            0u)
      << enable.output;
  EXPECT_TRUE(fs::exists(image.drop_in()));
}

// systemctl's own refusal reaches the sysop, with what is left behind.
TEST(SageletEnable, AnImageWithoutTheUnits) {
  Image image;
  fs::remove(image.root + "/usr/lib/systemd/system/sagelet@.timer");
  RunResult enable = image.sagelet({"enable", board_in_image});
  EXPECT_EQ(enable.status, 1);
  EXPECT_NE(enable.errors.find("does not exist"), std::string::npos) << enable.errors;
  EXPECT_NE(enable.errors.find("sagelet enable: systemctl --root=" + image.root + " enable " + instance +
                               ".timer failed with status 1; " + image.drop_in() +
                               " is written ('sagelet disable' removes it)\n"),
            std::string::npos)
      << enable.errors;
  EXPECT_EQ(image.sagelet({"disable", board_in_image}).status, 0);
  EXPECT_FALSE(fs::exists(image.drop_in()));
}

TEST(SageletEnable, UserNamesWhomToRunAs) {
  Image image;
  RunResult enable = image.sagelet({"enable", "--user", "sysop", board_in_image});
  ASSERT_EQ(enable.status, 0) << enable.errors;
  EXPECT_EQ(read_file(image.drop_in()), drop_in_head + "User=sysop\nGroup=staff\nReadWritePaths=\"/srv/bbs/tips\"\n" +
                                            sandbox_tail({"/srv/bbs/tips"}));
}

TEST(SageletEnable, Refusals) {
  struct Refusal {
    const char* name;
    std::function<void(const Image&)> make;
    std::vector<std::string> options;
    std::string says;
    int status = 1;
  };
  const Refusal refusals[] = {
      {"a board with errors",
       [](const Image& i) { fs::remove(i.board() + "/sagelet.dat"); },
       {},
       "sagelet enable: the board has errors (above) for bbs:bbs, as whom the pair is to run: mend them, then enable "
       "it\n"},
      {"a board owned by root",
       [](const Image& i) { i.give_to(0); },
       {},
       "sagelet enable: '/srv/bbs/tips' is owned by root and the pair never runs as root: say whom to run as with "
       "--user NAME\n"},
      {"root named",
       [](const Image&) {},
       {"--user", "root"},
       "sagelet enable: the pair never runs as root: name another user with --user\n"},
      {"an unknown user", [](const Image&) {}, {"--user", "nosuch"}, "sagelet enable: no user 'nosuch' in "},
      {"a board directory named from elsewhere",
       [](const Image&) {},
       {"--", "srv/bbs/tips"},
       "sagelet enable: with --root the board directory is named as the image names it",
       2},
      {"a missing board directory", [](const Image&) {}, {"/srv/none"}, "sagelet enable: cannot enter ", 2},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    if (std::string(refusal.name) == "a board owned by root" && ::geteuid() != 0) continue;  // needs chown
    Image image;
    refusal.make(image);
    std::vector<std::string> words = {"enable"};
    words.insert(words.end(), refusal.options.begin(), refusal.options.end());
    if (refusal.options.empty() || refusal.options[0] == "--user") words.push_back(board_in_image);
    RunResult enable = image.sagelet(words);
    EXPECT_EQ(enable.errors.rfind(refusal.says, 0), 0u) << enable.errors;
    EXPECT_EQ(enable.status, refusal.status);
    EXPECT_FALSE(fs::exists(image.drop_in()));
    EXPECT_FALSE(fs::is_symlink(image.timer_link()));
  }
  // The findings that stop it are shown.
  Image image;
  fs::remove(image.board() + "/sagelet.dat");
  RunResult enable = image.sagelet({"enable", board_in_image});
  EXPECT_NE(enable.output.find(image.board() + "/sagelet.dat: error: missing; "), std::string::npos) << enable.output;
}

// A screen in a directory of the system's is an error of the check, in an
// image too: no drop-in opens such a directory, by any spelling or link.
TEST(SageletEnable, NeverOpensADirectoryOfTheSystems) {
  struct Case {
    std::string path;
    std::string directory;
  };
  const Case cases[] = {
      {"/etc/passwd", "/etc"},
      {"/x.ans", "/"},
      {"/usr/bin/x.ans", "/usr/bin"},
      {"../../../etc/cron.d/x", "/etc/cron.d"},
      {"../../../../../../../x.ans", "/"},
      {"conf/x.ans", "/etc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Image image;
    fs::create_symlink("/etc", image.board() + "/conf");
    write_file(image.board() + "/sagelet.cfg", "Board\r\nr\r\nplain.asc\r\n" + c.path + "\r\n");
    RunResult enable = image.sagelet({"enable", board_in_image});
    EXPECT_EQ(enable.status, 1);
    EXPECT_EQ(enable.errors,
              "sagelet enable: the board has errors (above) for bbs:bbs, as whom the pair is to run: "
              "mend them, then enable it\n");
    EXPECT_NE(enable.output.find("/sagelet.cfg:4: error: ANSI screen path \"" + c.path + "\": it is written in \"" +
                                 c.directory + "\", a directory of the system's"),
              std::string::npos)
        << enable.output;
    EXPECT_FALSE(fs::exists(image.drop_in()));
    EXPECT_FALSE(fs::is_symlink(image.timer_link()));
  }
}

// Swaps sagelet.cfg for each of the texts in turn, by rename, until stopped.
struct Swapper {
  Swapper(std::string config, std::vector<std::string> texts)
      : thread([this, config, texts] {
          for (std::size_t n = 0; !stop; ++n) {
            std::string next = config + ".next";
            std::error_code ignored;
            fs::remove(next, ignored);
            const std::string& text = texts[n % texts.size()];
            if (text.starts_with("link:"))
              fs::create_symlink(text.substr(5), next, ignored);
            else
              write_file(next, text);
            fs::rename(next, config, ignored);
          }
        }) {}
  ~Swapper() {
    stop = true;
    thread.join();
  }
  std::atomic<bool> stop = false;
  std::thread thread;
};

// enable makes the drop-in from the very sagelet.cfg it checked, read once:
// whatever the owner swaps in while it runs, the drop-in names no
// directory the checked file did not, and none of root's.
TEST(SageletEnable, ADropInFromTheConfigurationItChecked) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root enables a board on this system";
  const passwd& nobody = nobody_account();
  ReachableInstall install;
  TempDir place(Reach::every_user);
  std::string board = place / "board", secret = place / "secret";
  fs::create_directories(board + "/screens");
  fs::create_directories(secret);
  fs::permissions(secret, fs::perms::owner_all, fs::perm_options::replace);
  // Root's own file, whose lines would pass for a configuration.
  write_file(secret + "/config", "Root\r\nr\r\n" + secret + "/p.asc\r\n" + secret + "/a.ans\r\n");
  const std::string plain = "Board\r\nr\r\nplain.asc\r\nansi.ans\r\n";
  // A tab in the name: a warning tells that this one was checked.
  const std::string screens = "Board\twith a tab\r\nr\r\nscreens/plain.asc\r\nscreens/ansi.ans\r\n";
  write_file(board + "/sagelet.cfg", plain);
  write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
  fs::create_symlink(install.programs + "/SGLT10-2.EXE", board + "/SGLT10-2.EXE");
  give_to_nobody({board, board + "/screens", board + "/sagelet.cfg", board + "/sagelet.dat"});
  RunResult escaped = run({"systemd-escape", "--path", board});
  std::string drop_ins =
      "/etc/systemd/system/sagelet@" + escaped.output.substr(0, escaped.output.find('\n')) + ".service.d";
  std::string drop_in = drop_ins + "/sagelet-enable.conf";
  std::string head = drop_in_head + "User=nobody\nGroup=" + ::getgrgid(nobody.pw_gid)->gr_name + "\n";
  std::string only_board = head + "ReadWritePaths=\"" + board + "\"\n" + sandbox_tail({board});
  std::string with_screens = head + "ReadWritePaths=\"" + board + "\"\nReadWritePaths=\"" + board + "/screens\"\n" +
                             sandbox_tail({board, board + "/screens"});

  int made = 0;
  {
    Swapper swapper(board + "/sagelet.cfg", {plain, screens, "link:" + secret + "/config"});
    for (int k = 0; k < 40; ++k) {
      fs::remove_all(drop_ins);
      RunResult enable = run({SAGELET_TOOL, "enable", board});
      EXPECT_EQ(enable.output.find(secret), std::string::npos) << enable.output;
      std::optional<std::string> written = read_file(drop_in);
      if (!written) continue;
      ++made;
      bool checked_screens = enable.output.find("tab byte") != std::string::npos;
      EXPECT_EQ(*written, checked_screens ? with_screens : only_board) << enable.output;
    }
  }
  // Here systemctl may fail for want of a booted systemd: the drop-in is
  // written before it, and taken away after.
  run({SAGELET_TOOL, "disable", board});
  fs::remove_all(drop_ins);
  EXPECT_GT(made, 0);
}

// The drop-in as it is, held to what enable would write for the board now:
// a screen directory it does not open is an error, any other difference a
// warning, and the same text nothing.
TEST(SageletSandbox, ADropInComparedWithTheBoard) {
  TempDir place;
  std::string board = place / "board", www = place / "www";
  fs::create_directories(board + "/sub");
  fs::create_directory(www);
  platform::Account user, group;
  user.name = group.name = "bbs";
  const std::string file = "/etc/systemd/system/sagelet@x.service.d/sagelet-enable.conf";
  auto config = [](const std::string& plain, const std::string& ansi) {
    TipConfig values;
    values.bbs_name = "Board";
    values.plain_screen_path = plain;
    values.ansi_screen_path = ansi;
    return values;
  };
  struct Case {
    const char* name;
    std::vector<std::string> opened;
    TipConfig config;
    std::vector<std::string> says;  // each finding: "error: ..." or "warning: ..."
  };
  const std::string again = "enable it again (sudo sagelet enable " + board + ")";
  const Case cases[] = {
      {"as enabled", {board}, config("plain.asc", "ansi.ans"), {}},
      {"a screen moved out",
       {board},
       config("plain.asc", www + "/ansi.ans"),
       {"error: the timer's sandbox may not write in \"" + www +
        "\", where sagelet.cfg has a screen written now: this drop-in was written for the board as it was; " + again}},
      {"a screen moved into the board's own directory",
       {board},
       config("sub/plain.asc", "ansi.ans"),
       {"warning: differs from what 'sagelet enable' writes for the board now; " + again}},
      {"a screen moved back in",
       {board, www},
       config("plain.asc", "ansi.ans"),
       {"warning: differs from what 'sagelet enable' writes for the board now; " + again}},
      {"both moved out, by a relative path too",
       {board},
       config("../www/plain.asc", www + "/ansi.ans"),
       {"error: the timer's sandbox may not write in \"" + www +
        "\", where sagelet.cfg has a screen written now: "
        "this drop-in was written for the board as it was; " +
        again}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> says;
    for (const Finding& finding : drop_in_findings(board, file, drop_in_text(user, group, c.opened), c.config)) {
      EXPECT_EQ(finding.file, file);
      says.push_back((finding.severity == Severity::error ? "error: " : "warning: ") + finding.text);
    }
    EXPECT_EQ(says, c.says);
  }
  // A drop-in a sysop wrote by hand, as docs/running.md shows, is read too.
  std::string by_hand = "[Service]\nDynamicUser=no\nUser=bbs\nGroup=bbs\nReadWritePaths=\"" + board + "\"\n";
  std::vector<Finding> found = drop_in_findings(board, file, by_hand, config("plain.asc", www + "/a.ans"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].severity, Severity::error);
  found = drop_in_findings(board, file, by_hand, config("plain.asc", "ansi.ans"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].severity, Severity::warning);
}

// The check after a failed run, in the sandbox: a screen directory the
// drop-in does not open is named as the sandbox's, with the command that
// opens it, not as its owner's or mode's; one it opens passes.
TEST(SageletSandbox, TheCheckInTheSandboxNamesTheDirectoryItMayNotWrite) {
  // Whatever nobody must read stands where nobody can reach.
  ReachableInstall install;
  TempDir place(Reach::every_user);
  std::string board = place / "it's a board", www = place / "www 50%";
  fs::create_directory(board);
  fs::create_directory(www);
  write_file(board + "/sagelet.cfg", "Board\r\nr\r\nplain.asc\r\n../www 50%/ansi.ans\r\n");
  write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
  fs::create_symlink(install.programs + "/SGLT10-2.EXE", board + "/SGLT10-2.EXE");
  // The sandbox runs the check as the board's user, never as root.
  std::vector<std::string> check = {SAGELET_TOOL, "check", "."};
  if (::geteuid() == 0) {
    fs::permissions(place.path(), fs::perms::others_exec, fs::perm_options::add);
    give_to_nobody({board, www, board + "/sagelet.cfg", board + "/sagelet.dat"});
    const passwd& nobody = nobody_account();
    check.insert(check.begin(), {"setpriv", "--reuid=" + std::to_string(nobody.pw_uid),
                                 "--regid=" + std::to_string(nobody.pw_gid), "--clear-groups"});
  }
  RunResult closed = run(check, board, {"SAGELET_WRITABLE=" + board, "NO_COLOR=1"});
  EXPECT_EQ(closed.output, "sagelet.cfg:4: error: ANSI screen path \"../www 50%/ansi.ans\": it is written in \"" + www +
                               "\", which the timer's sandbox may not write: it was set up for the screen directories "
                               "sagelet.cfg named when the board was enabled; enable it again (sudo sagelet enable '" +
                               place.path() + "/it'\\''s a board')\n1 error found.\n");
  EXPECT_EQ(closed.status, 1);
  // The command as printed names the board to a shell.
  std::string command = closed.output.substr(closed.output.find("sudo sagelet enable "));
  command = command.substr(20, command.find(")\n") - 20);
  EXPECT_EQ(run({"sh", "-c", "printf %s " + command}).output, board);

  RunResult open = run(check, board, {"SAGELET_WRITABLE=" + board + "\n" + www, "NO_COLOR=1"});
  EXPECT_EQ(open.output, "No problems found.\n");
  EXPECT_EQ(open.status, 0);
}

// Root's check of an enabled board holds its drop-in to the board; root's
// edit and fix of sagelet.cfg enable the board again where the drop-in no
// longer fits, and the board's user, who may not, is told the command.
TEST(SageletSandbox, EditAndFixOfAnEnabledBoardEnableItAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root enables a board on this system";
  const passwd& nobody = nobody_account();
  ReachableInstall install;
  TempDir place(Reach::every_user);
  fs::permissions(place.path(), fs::perms::others_exec, fs::perm_options::add);
  std::string board = place / "board", www = place / "www", tools = place / "tools";
  for (const std::string& directory : {board, www, tools}) fs::create_directory(directory);
  write_file(board + "/sagelet.cfg", example_file("sagelet.cfg"));
  write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
  fs::create_symlink(install.programs + "/SGLT10-2.EXE", board + "/SGLT10-2.EXE");
  // The editor moves the plain screen to www, or (for the user) back.
  write_file(tools + "/to-www", "#!/bin/sh\nsed -i 's|^plain.asc$|" + www + "/plain.asc|' \"$1\"\n", true);
  write_file(tools + "/back", "#!/bin/sh\nsed -i 's|^" + www + "/plain.asc$|plain.asc|' \"$1\"\n", true);
  give_to_nobody(
      {board, www, tools, tools + "/to-www", tools + "/back", board + "/sagelet.cfg", board + "/sagelet.dat"});
  std::string drop_in = drop_in_of(board);
  std::string head = drop_in_head + "User=nobody\nGroup=" + ::getgrgid(nobody.pw_gid)->gr_name + "\n";
  std::string only_board = head + "ReadWritePaths=\"" + board + "\"\n" + sandbox_tail({board});
  std::string with_www =
      head + "ReadWritePaths=\"" + board + "\"\nReadWritePaths=\"" + www + "\"\n" + sandbox_tail({board, www});
  struct Cleanup {
    std::string board;
    ~Cleanup() {
      run({SAGELET_TOOL, "disable", board});
      fs::remove_all(fs::path(drop_in_of(board)).parent_path());
    }
  } cleanup{board};
  std::vector<std::string> environment = {"-VISUAL", "TMPDIR=" + tools, "NO_COLOR=1"};

  // Here systemctl may fail for want of a booted systemd: the drop-in is
  // written before it.
  run({SAGELET_TOOL, "enable", board});
  ASSERT_EQ(read_file(drop_in), only_board);
  EXPECT_EQ(run({SAGELET_TOOL, "check", board}).output, "No problems found.\n");

  // Moved behind enable's back, the check names the directory the sandbox
  // keeps closed, and the command.
  write_file(board + "/sagelet.cfg", "Board\r\nr\r\n" + www + "/plain.asc\r\nansi.ans\r\n");
  RunResult stale = run({SAGELET_TOOL, "check", board}, ".", {"NO_COLOR=1"});
  EXPECT_EQ(stale.output, drop_in + ": error: the timer's sandbox may not write in \"" + www +
                              "\", where sagelet.cfg has a screen written now: this drop-in was written for the board "
                              "as it was; enable it again (sudo sagelet enable " +
                              board + ")\n1 error found.\n");
  EXPECT_EQ(stale.status, 1);
  write_file(board + "/sagelet.cfg", example_file("sagelet.cfg"));

  // Root's edit: saved, checked, enabled again with the new directory.
  environment.push_back("EDITOR=" + tools + "/to-www");
  RunResult edit = run({SAGELET_TOOL, "edit", "--config", board}, ".", environment);
  EXPECT_TRUE(edit.output.starts_with(
      board + "/sagelet.cfg: saved in the board's form; the old file is kept as " + board +
      "/sagelet.cfg~\nThe timer's sandbox no longer fits sagelet.cfg: " + board + " is enabled again.\n"))
      << edit.output << edit.errors;
  EXPECT_EQ(read_file(drop_in), with_www);
  EXPECT_EQ(run({SAGELET_TOOL, "check", board}).output, "No problems found.\n");

  // The user's edit, which cannot enable it: one line says what must follow.
  environment.back() = "EDITOR=" + tools + "/back";
  std::vector<std::string> as_nobody = {"setpriv",
                                        "--reuid=" + std::to_string(nobody.pw_uid),
                                        "--regid=" + std::to_string(nobody.pw_gid),
                                        "--clear-groups",
                                        SAGELET_TOOL,
                                        "edit",
                                        "--config",
                                        board};
  RunResult users = run(as_nobody, tools, environment);
  EXPECT_EQ(users.status, 0) << users.errors;
  EXPECT_EQ(users.output, board + "/sagelet.cfg: saved in the board's form; the old file is kept as " + board +
                              "/sagelet.cfg~\nThe board is enabled: its timer writes the screens where sagelet.cfg "
                              "now puts them once it is enabled again: sudo sagelet enable " +
                              board + "\n");
  EXPECT_EQ(read_file(drop_in), with_www);

  // Root's fix: a sagelet.cfg of LF line ends is one line to the programs,
  // made four, and the sandbox follows.
  write_file(board + "/sagelet.cfg", "Board\nr\n" + www + "/plain.asc\nansi.ans\n");
  write_file(drop_in, only_board);
  RunResult fix = run({SAGELET_TOOL, "fix", board}, ".", {"NO_COLOR=1"});
  EXPECT_NE(fix.output.find("The timer's sandbox no longer fits sagelet.cfg: " + board + " is enabled again.\n"),
            std::string::npos)
      << fix.output << fix.errors;
  EXPECT_EQ(read_file(drop_in), with_www);
}

TEST(SageletEnable, TheUnitAsEnableLeavesItIsSandboxedAndVerifies) {
  std::string analyze = program_on_path("systemd-analyze");
  if (analyze.empty()) throw MissingTool("systemd-analyze (Debian's systemd)");
  Image image;
  ASSERT_EQ(image.sagelet({"enable", board_in_image}).status, 0);
  std::string service = std::string(instance) + ".service";
  RunResult security = run({analyze, "security", "--offline=yes", "--root=" + image.root, "--no-pager", service});
  std::string marker = "Overall exposure level for " + service + ": ";
  std::size_t at = security.output.find(marker);
  ASSERT_NE(at, std::string::npos) << security.output << security.errors;
  double exposure = std::stod(security.output.substr(at + marker.size()));
  EXPECT_LE(exposure, 2.0) << security.output;

  RunResult verify =
      run({analyze, "verify", "--man=no", "--root=" + image.root, service, std::string(instance) + ".timer"});
  EXPECT_EQ(verify.errors, "");
  EXPECT_EQ(verify.status, 0);
}

}  // namespace

}  // namespace sagelet
