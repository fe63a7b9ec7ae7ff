// Root on a user's board: every command reads the board and writes its
// outputs with the rights of the board directory's owner, so that a link
// the owner makes leads nowhere the owner may not go.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "testsupport/board.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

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
  std::map<std::string, std::tuple<std::string, unsigned, uid_t>> secrets() const {
    std::map<std::string, std::tuple<std::string, unsigned, uid_t>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(secret)) {
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      files[entry.path().filename()] = {read_file(entry.path()).value_or(""), info.st_mode, info.st_uid};
    }
    return files;
  }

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
