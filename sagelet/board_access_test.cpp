// Root on a user's board: every command works with the rights of the one
// user who may change the board, or refuses; links the user makes lead
// nowhere that user may not go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "testsupport/accounts.h"
#include "testsupport/board.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

extern char** environ;

namespace sagelet {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

// Lines that would pass for a board's, each marked: any of them seen, or
// the mark in a file root did not have, is root's file read.
std::string secret_lines() {
  std::string text;
  for (int i = 1; i <= 36; ++i) text += "ROOT-SECRET " + std::to_string(i) + "\r\n";
  return text;
}

// Every file of a directory of root's alone: its bytes, mode and owner.
std::map<std::string, std::tuple<std::string, unsigned, uid_t>> files_of(const std::string& directory) {
  std::map<std::string, std::tuple<std::string, unsigned, uid_t>> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    files[entry.path().filename()] = {read_file(entry.path()).value_or(""), info.st_mode, info.st_uid};
  }
  return files;
}

// A board of nobody's beside a directory of root's alone, in a place both
// may pass.
struct Place {
  Place() {
    fs::permissions(place.path(), fs::perms::others_exec, fs::perm_options::add);
    fs::create_directories(board);
    fs::create_directories(secret);
    write_file(board + "/sagelet.cfg", example_file("sagelet.cfg"));
    write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
    write_file(board + "/SGLT10-2.EXE", read_file(built_program(ansi_program)).value_or(""), true);
    fs::create_directory(board + "/pics");
    write_file(secret + "/shadow", secret_lines());
    write_file(secret + "/tip02.png", "root's own picture");
    for (const char* name : {"shadow", "tip02.png"})
      fs::permissions(secret + "/" + std::string(name), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace);
    fs::permissions(secret, fs::perms::owner_all, fs::perm_options::replace);
  }
  void give_board_to(uid_t user, gid_t group) const {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(board))
      EXPECT_EQ(::lchown(entry.path().c_str(), user, group), 0) << entry.path();
    EXPECT_EQ(::chown(board.c_str(), user, group), 0);
  }
  void link(const std::string& target, const std::string& name) const {
    fs::remove_all(board + "/" + name);
    fs::create_symlink(target, board + "/" + name);
  }
  // Every file of root's directory: its bytes, mode and owner.
  std::map<std::string, std::tuple<std::string, unsigned, uid_t>> secrets() const { return files_of(secret); }

  TempDir place;
  std::string board = place / "board";
  std::string secret = place / "secret";
};

const passwd& nobody() {
  static const passwd* entry = ::getpwnam("nobody");
  if (!entry) throw std::runtime_error("no user nobody");
  return *entry;
}

TEST(SageletAsOwner, NothingOfRootsIsReadChangedOrShown) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root works on another user's board";
  struct Case {
    const char* name;
    std::function<void(const Place&)> make;
    bool board_fails;  // enable then refuses before it writes anything
  };
  const Case cases[] = {
      {"sagelet.dat a link to a file of root's", [](const Place& p) { p.link("../secret/shadow", "sagelet.dat"); },
       true},
      {"sagelet.cfg a link to a file of root's", [](const Place& p) { p.link("../secret/shadow", "sagelet.cfg"); },
       true},
      {"sagelet.dat an absolute link to a file of root's",
       [](const Place& p) { p.link(p.secret + "/shadow", "sagelet.dat"); }, true},
      {"the pictures' directory a link to root's", [](const Place& p) { p.link("../secret", "pics"); }, false},
      {"the pictures a link to root's picture",
       [](const Place& p) {
         p.link("../../secret/tip02.png", "pics/tip02.png");
         p.link("../secret/tip02.png", "tip.png");
       },
       false},
      {"a screen path into root's directory",
       [](const Place& p) {
         write_file(p.board + "/sagelet.cfg", "Board\r\nr\r\n../secret/tip02.png\r\n../secret/x.ans\r\n");
       },
       true},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"check", "."},
      {"show", "--tip", "1", "."},
      {"show", "--plain", "--tip", "2", "."},
      {"schedule", "."},
      {"fix", "."},
      {"fix", "--dry-run", "."},
      {"show", "--png", "pics/", "--all", "."},
      {"show", "--png", "pics/tip02.png", "--tip", "2", "."},
      {"show", "--png", "tip.png", "--tip", "2", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Place place;
    c.make(place);
    place.give_board_to(nobody().pw_uid, nobody().pw_gid);
    auto before = place.secrets();
    std::vector<std::vector<std::string>> words = commands;
    if (c.board_fails) words.push_back({"enable", place.board});
    for (const std::vector<std::string>& command : words) {
      std::vector<std::string> line = {SAGELET_TOOL};
      line.insert(line.end(), command.begin(), command.end());
      SCOPED_TRACE(command[0] + " " + command[1]);
      RunResult result = run(line, place.board);
      EXPECT_EQ(result.output.find("ROOT-SECRET"), std::string::npos) << result.output;
      EXPECT_EQ(result.errors.find("ROOT-SECRET"), std::string::npos) << result.errors;
      EXPECT_EQ(place.secrets(), before);
      // What the owner gets is the owner's.
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(place.board)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        EXPECT_EQ(info.st_uid, nobody().pw_uid) << entry.path();
        if (S_ISREG(info.st_mode)) {
          EXPECT_EQ(read_file(entry.path()).value_or("").find("ROOT-SECRET"), std::string::npos) << entry.path();
        }
      }
      if (command[0] == "enable") {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors,
                  "sagelet enable: the board has errors (above) for nobody:nogroup, as whom the pair is "
                  "to run: mend them, then enable it\n");
      }
    }
  }
}

// The other user of the table, beside nobody.
const passwd& daemon_account() {
  static const passwd entry = [] {
    const passwd* found = ::getpwnam("daemon");
    if (!found) throw std::runtime_error("this system has no user daemon");
    return *found;
  }();
  return entry;
}

std::string escaped_instance(const std::string& path) {
  RunResult escaped = run({"systemd-escape", "--path", path});
  std::string name = escaped.output;
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return "sagelet@" + name + ".timer";
}

// A place every user may pass, a directory of root's alone beside the
// boards, and the boards of the shapes below it.
struct Tree {
  Tree() {
    fs::permissions(place.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::create_directories(secret);
    write_file(secret + "/shadow", secret_lines());
    fs::permissions(secret + "/shadow", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    fs::permissions(secret, fs::perms::owner_all, fs::perm_options::replace);
  }
  // A directory of root's with the mode given, its parents made as root's.
  std::string directory(const std::string& name, fs::perms mode) const {
    std::string path = place / name;
    fs::create_directories(path);
    fs::permissions(path, mode, fs::perm_options::replace);
    return path;
  }
  // A board of nobody's at path, its sagelet.dat a link to root's secret.
  std::string board(const std::string& path, uid_t owner, gid_t group) const {
    fs::create_directories(path);
    write_file(path + "/sagelet.cfg", example_file("sagelet.cfg"));
    fs::create_symlink(secret + "/shadow", path + "/sagelet.dat");
    for (const char* name : {"", "/sagelet.cfg", "/sagelet.dat"})
      EXPECT_EQ(::lchown((path + name).c_str(), nobody_account().pw_uid, nobody_account().pw_gid), 0);
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    return path;
  }
  std::string users_board(const std::string& path) const {
    return board(path, nobody_account().pw_uid, nobody_account().pw_gid);
  }
  // A link the other user owns, in a directory with the sticky bit: the
  // other user alone (and root) may change it.
  void foreign_link(const std::string& target, const std::string& name) const {
    fs::create_symlink(target, name);
    EXPECT_EQ(::lchown(name.c_str(), daemon_account().pw_uid, daemon_account().pw_gid), 0);
  }
  std::map<std::string, std::tuple<std::string, unsigned, uid_t>> secrets() const { return files_of(secret); }
  // Every name below the board, with its owner.
  static std::map<std::string, uid_t> contents(const std::string& board) {
    std::map<std::string, uid_t> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(board)) {
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      names[entry.path()] = info.st_uid;
    }
    return names;
  }

  TempDir place;
  std::string secret = place / "secret";
};

// A shape of the path to a board, as root is given it.
struct Shape {
  const char* name;
  std::function<std::string(const Tree&)> make;  // the board as named; the board found is named so too
  std::string refusal = {};                      // a piece of the refusal; "": worked on as nobody
  std::vector<std::string> user = {};            // --user, given to each command that has it
  std::string found = {};                        // the board found, below the tree, when not as named
};

// Each shape of the path to a board, by every command root runs: nothing of
// root's is read, shown or changed, what is made is nobody's, and a shape
// another user could change is refused (stopping a timer is never).
TEST(SageletRule, EveryBoardShapeByEveryCommand) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root works on another user's board";
  const uid_t nobody = nobody_account().pw_uid;
  const gid_t nogroup = nobody_account().pw_gid;
  auto sticky = fs::perms::all | fs::perms::sticky_bit;
  auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
              fs::perms::others_exec;
  // Three names below d, the link at depth: the others directories with
  // the sticky bit, where only the link's owner besides root may change it.
  auto link_at = [=](const Tree& t, int depth) {
    std::string d = t.directory("link" + std::to_string(depth), sticky);
    std::vector<std::string> names = {"x", "y", "board"};
    std::string at = d;
    for (int k = 1; k <= 3; ++k) {
      std::string name = at + "/" + names[k - 1];
      if (k == depth) {
        std::string real = at + "/real";
        t.foreign_link("real", name);
        name = real;
      }
      if (k < 3) {
        fs::create_directory(name);
        fs::permissions(name, sticky, fs::perm_options::replace);
      } else {
        t.users_board(name);
      }
      at = name;
    }
    return d + "/x/y/board";
  };
  const Shape shapes[] = {
      {"a board its user owns", [=](const Tree& t) { return t.users_board(t.directory("home", open) + "/board"); }},
      {"root's board, its group's to write",
       [=](const Tree& t) {
         std::string board = t.board(t.directory("shared", open) + "/board", 0, nogroup);
         fs::permissions(board, (fs::perms::all & ~fs::perms::others_write) | fs::perms::set_gid,
                         fs::perm_options::replace);
         return board;
       },
       "(owner root, group nogroup, mode 2775) may be changed by the members of group nogroup: root works there "
       "only with the rights of one user; name that user with --user NAME"},
      {"root's board, its group's to write, with --user",
       [=](const Tree& t) {
         std::string board = t.board(t.directory("shared", open) + "/board", 0, nogroup);
         fs::permissions(board, (fs::perms::all & ~fs::perms::others_write) | fs::perms::set_gid,
                         fs::perm_options::replace);
         return board;
       },
       "",
       {"--user", "nobody"}},
      {"a parent every user may write",
       [=](const Tree& t) { return t.users_board(t.directory("public", fs::perms::all) + "/board"); },
       "(owner root, group root, mode 0777) may be changed by every user"},
      {"a parent every user may write, with the sticky bit",
       [=](const Tree& t) { return t.users_board(t.directory("tmp", sticky) + "/board"); }},
      {"another user's link at depth 1",
       [=](const Tree& t) { return link_at(t, 1); },
       "may be changed by nobody (and the way to it by daemon)",
       {},
       "link1/real/y/board"},
      {"another user's link at depth 2",
       [=](const Tree& t) { return link_at(t, 2); },
       "may be changed by nobody (and the way to it by daemon)",
       {},
       "link2/x/real/board"},
      {"another user's link at depth 3, the board",
       [=](const Tree& t) { return link_at(t, 3); },
       "may be changed by nobody (and the way to it by daemon)",
       {},
       "link3/x/y/real"},
      {"another user's link at depth 1, with --user",
       [=](const Tree& t) { return link_at(t, 1); },
       "/link1/x' is a link in '",
       {"--user", "nobody"},
       "link1/real/y/board"},
      {"another user's link at depth 2, with --user",
       [=](const Tree& t) { return link_at(t, 2); },
       "/link2/x/y' is a link in '",
       {"--user", "nobody"},
       "link2/x/real/board"},
      {"another user's link at depth 3, with --user",
       [=](const Tree& t) { return link_at(t, 3); },
       "/link3/x/y/board' is a link in '",
       {"--user", "nobody"},
       "link3/x/y/real"},
      {"the board spelled with '.' and a trailing '/'",
       [=](const Tree& t) {
         t.users_board(t.directory("home", open) + "/board");
         return t.place / "home/./board/";
       },
       "",
       {},
       "home/board"},
      {"the board through root's link",
       [=](const Tree& t) {
         t.users_board(t.directory("home", open) + "/board");
         fs::create_symlink("home/board", t.place / "via");
         return t.place / "via";
       },
       "",
       {},
       "home/board"},
  };
  struct Run {
    std::vector<std::string> words;  // BOARD stands for the board as named
    bool has_user = true;
  };
  const Run runs[] = {
      {{"init", "BOARD/new"}},
      {{"check", "BOARD"}},
      {{"show", "--tip", "1", "BOARD"}},
      {{"show", "--plain", "--tip", "2", "BOARD"}},
#ifdef SAGELET_PNG
      {{"show", "--png", "BOARD/tip.png", "--tip", "2", "BOARD"}},
#endif
      {{"schedule", "BOARD"}},
      {{"fix", "BOARD"}},
      {{"edit", "BOARD"}},
      {{"edit", "--config", "BOARD"}},
      {{"enable", "BOARD"}},
      {{"disable", "BOARD"}, false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    Tree tree;
    std::string named = shape.make(tree);
    std::string found = shape.found.empty() ? named : tree.place / shape.found;
    auto secrets = tree.secrets();
    for (const Run& r : runs) {
      std::vector<std::string> words = {SAGELET_TOOL};
      for (const std::string& word : r.words) {
        words.push_back(word == "BOARD" ? named : word.starts_with("BOARD/") ? named + word.substr(5) : word);
        if (&word == &r.words.front() && r.has_user) words.insert(words.end(), shape.user.begin(), shape.user.end());
      }
      SCOPED_TRACE(r.words[0] + " " + r.words[1]);
      auto before = Tree::contents(found);
      // The editor leaves the text as it is.
      RunResult result = run(words, tree.place.path(), {"VISUAL=true", "EDITOR="});
      EXPECT_EQ(result.output.find("ROOT-SECRET"), std::string::npos) << result.output;
      EXPECT_EQ(result.errors.find("ROOT-SECRET"), std::string::npos) << result.errors;
      EXPECT_EQ(tree.secrets(), secrets);
      if (r.words[0] == "disable") {
        // Never refused, and the timer of the board found, however spelled.
        EXPECT_NE((result.output + result.errors).find(escaped_instance(found)), std::string::npos)
            << result.output << result.errors;
        continue;
      }
      if (!shape.refusal.empty()) {
        EXPECT_EQ(result.status, 2) << result.errors;
        EXPECT_NE(result.errors.find(shape.refusal), std::string::npos) << result.errors;
        EXPECT_EQ(Tree::contents(found), before);
        continue;
      }
      EXPECT_NE(result.status, 2) << result.errors;
      // What is made is nobody's.
      for (auto [path, owner] : Tree::contents(found)) EXPECT_EQ(owner, nobody) << path;
      if (r.words[0] == "init") {
        EXPECT_TRUE(fs::is_directory(found + "/new")) << result.output << result.errors;
      } else if (r.words[0] == "schedule" || r.words[0] == "show") {
        // Read with nobody's rights: root's file is not to be read.
        EXPECT_NE(result.errors.find("sagelet.dat: 75 \"Path/File access error\""), std::string::npos) << result.errors;
      } else if (r.words[0] == "edit" && r.words[1] == "--config") {
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.output,
                  (named.ends_with('/') ? named : named + "/") + "sagelet.cfg: no changes; left as it is\n");
      } else if (r.words[0] == "enable") {
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.errors.find("the board has errors (above) for nobody:nogroup"), std::string::npos)
            << result.errors;
      }
    }
  }
}

// init for a user below a directory the user swaps for a link to root's,
// again and again while it runs: nothing is ever made in root's directory,
// and what is made is the user's, where the user may make it.
TEST(SageletRule, InitUnderASwappingLinkMakesNothingOfRoots) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes a board for another user";
  Tree tree;
  std::string home = tree.directory("home", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  std::string system = tree.directory("system", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                    fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(home + "/bbs");
  fs::create_symlink(system, home + "/bbs.link");
  give_to_nobody({home, home + "/bbs"});
  std::atomic<bool> done = false;
  std::thread swapper([&] {
    // bbs is the directory, then the link to root's, then the directory...
    while (!done)
      ::renameat2(AT_FDCWD, (home + "/bbs").c_str(), AT_FDCWD, (home + "/bbs.link").c_str(), RENAME_EXCHANGE);
  });
  int made = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    RunResult init = run({SAGELET_TOOL, "init", "--user", "nobody", home + "/bbs/tips"});
    // Caught in the middle of a swap, it says so and makes nothing.
    if (init.status == 2) {
      EXPECT_NE(init.errors.find("changed while it was opened; try again"), std::string::npos) << init.errors;
    }
    ASSERT_TRUE(fs::is_empty(system)) << attempt << ": " << init.output << init.errors;
    for (const char* name : {"bbs", "bbs.link"}) {
      std::string tips = home + "/" + name + "/tips";
      struct stat info {};
      if (::lstat(tips.c_str(), &info) != 0) continue;
      EXPECT_EQ(info.st_uid, nobody_account().pw_uid) << tips;
      EXPECT_TRUE(S_ISDIR(info.st_mode)) << tips;
      fs::remove_all(tips);
      ++made;
    }
  }
  done = true;
  swapper.join();
  // The swap must have left init the directory some of the time.
  EXPECT_GT(made, 0);
}

// The child that works with the owner's rights, stopped by the owner (here
// at a known point: its output blocked on a full pipe), ends root's command
// with a message that names the owner, and is itself ended.
TEST(SageletRule, AChildStoppedByTheOwnerEndsTheCommand) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root works on another user's board";
  Tree tree;
  std::string board =
      tree.directory("home", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec) + "/board";
  fs::create_directory(board);
  write_file(board + "/sagelet.cfg", example_file("sagelet.cfg"));
  write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
  give_to_nobody({board, board + "/sagelet.cfg", board + "/sagelet.dat"});

  int output[2], errors[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
  // The output pipe full before the command starts: the screen cannot go.
  ::fcntl(output[1], F_SETPIPE_SZ, 4096);
  ::fcntl(output[1], F_SETFL, O_NONBLOCK);
  std::string filler(4096, 'x');
  while (::write(output[1], filler.data(), filler.size()) > 0) {
  }
  ::fcntl(output[1], F_SETFL, 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  std::vector<std::string> words = {SAGELET_TOOL, "show", "--tip", "1", board};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t sagelet;
  ASSERT_EQ(::posix_spawn(&sagelet, SAGELET_TOOL, &actions, nullptr, argv.data(), environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(errors[1]);

  // Its child, once there.
  std::string children = "/proc/" + std::to_string(sagelet) + "/task/" + std::to_string(sagelet) + "/children";
  pid_t child = 0;
  int status = 0;
  while (child == 0) {
    std::string listed = read_file(children).value_or("");
    if (!listed.empty()) child = std::stoi(listed);
    // A command that ended without one has failed the test.
    ASSERT_EQ(::waitpid(sagelet, &status, WNOHANG), 0) << "sagelet ended before its child was seen";
    std::this_thread::yield();
  }
  ASSERT_EQ(::kill(child, SIGSTOP), 0);
  ASSERT_EQ(::waitpid(sagelet, &status, 0), sagelet);
  std::string said;
  char buffer[4096];
  for (ssize_t count; (count = ::read(errors[0], buffer, sizeof buffer)) > 0;) said.append(buffer, count);
  ::close(errors[0]);
  ::close(output[0]);
  ::close(output[1]);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(said, "sagelet: the work with the rights of nobody was stopped (by nobody or a signal): it is ended\n");
  // Ended, and waited for.
  EXPECT_NE(::kill(child, 0), 0);
}

// Root's own board is read as root, links and all, as before: the same
// board given to nobody shows none of it.
TEST(SageletAsOwner, RootsOwnBoardIsReadAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root works on another user's board";
  Place place;
  place.link("../secret/shadow", "sagelet.dat");
  RunResult schedule = run({SAGELET_TOOL, "schedule", place.board});
  EXPECT_EQ(schedule.status, 0) << schedule.errors;
  EXPECT_NE(schedule.output.find("ROOT-SECRET 1"), std::string::npos) << schedule.output;

  place.give_board_to(nobody().pw_uid, nobody().pw_gid);
  schedule = run({SAGELET_TOOL, "schedule", place.board});
  EXPECT_EQ(schedule.status, 1);
  EXPECT_EQ(schedule.output.find("ROOT-SECRET"), std::string::npos) << schedule.output;
  EXPECT_EQ(schedule.errors,
            "sagelet schedule: sagelet.dat: 75 \"Path/File access error\"; 'sagelet check' tells more\n");
}

// The pictures of another user's board are that user's, written where the
// user may write, as the user would write them.
TEST(SageletAsOwner, PicturesAreTheOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root works on another user's board";
#ifndef SAGELET_PNG
  GTEST_SKIP() << "built without --png";
#else
  Place place;
  place.give_board_to(nobody().pw_uid, nobody().pw_gid);
  RunResult made = run({SAGELET_TOOL, "show", "--png", "pics/", "--all", "."}, place.board);
  EXPECT_EQ(made.status, 0) << made.errors;
  for (const char* name : {"pics/tip01.png", "pics/tip12.png"}) {
    struct stat info {};
    ASSERT_EQ(::stat((place.board + "/" + name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_uid, nobody().pw_uid) << name;
  }
  // Where the owner may not write, nothing is written.
  RunResult refused = run({SAGELET_TOOL, "show", "--png", place.secret + "/new.png", "--tip", "1", "."}, place.board);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors, "sagelet show: " + place.secret + "/new.png: Permission denied\n");
  EXPECT_FALSE(fs::exists(place.secret + "/new.png"));
#endif
}

}  // namespace

}  // namespace sagelet
