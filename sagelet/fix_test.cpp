// sagelet fix: a board edited on Linux, made into what the programs read.
#include "sagelet/fix.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <set>

#include "testsupport/accounts.h"
#include "testsupport/board.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

namespace sagelet {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

RunResult fix(const Board& board, std::vector<std::string> options = {}) {
  std::vector<std::string> words = {SAGELET_TOOL, "fix"};
  words.insert(words.end(), options.begin(), options.end());
  words.push_back(board.path());
  return run(words);
}

// Written on Linux: LF line ends, and UTF-8 with characters code page 437
// has and characters it lacks.
const std::string linux_config =
    "Caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\x9CThe Harbour\xE2\x80\x9D\nreserved\nplain.asc\nansi.ans\n";
const std::string fixed_config = "Caf\x82 - \"The Harbour\"\r\nreserved\r\nplain.asc\r\nansi.ans\r\n";

std::string linux_tips() {
  std::string tips;
  for (int i = 1; i <= 36; ++i) {
    tips += i == 2 ? "It\xE2\x80\x99s \xC2\xBD price \xE2\x80\xA6 \xE2\x82\xAC 5 \xE2\x80\xA2 \xE2\x99\xA5 \xE2\x98\x83"
                   : "tip " + std::to_string(i);
    tips += "\n";
  }
  return tips;
}

std::string fixed_tips() {
  std::string tips;
  for (int i = 1; i <= 36; ++i)
    tips += (i == 2 ? "It's \xAB price ... EUR 5 \xF9 ? ?" : "tip " + std::to_string(i)) + "\r\n";
  return tips;
}

struct Stamp {
  ino_t inode;
  timespec modified;
};

Stamp stamp(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return {info.st_ino, info.st_mtim};
}

bool same(const Stamp& a, const Stamp& b) {
  return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

TEST(SageletFix, ConvertsLineEndsAndTextAndKeepsTheOldFiles) {
  Board board(example_board);
  board.write("sagelet.cfg", linux_config);
  board.write("sagelet.dat", linux_tips());
  fs::permissions((board / "sagelet.dat"), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  RunResult result = fix(board, {"--verbose"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  std::string at = board.path() + "/";
  EXPECT_EQ(
      result.output,
      at + "sagelet.cfg:1: \"\xE2\x80\x94\" (U+2014) is not in code page 437: written as \"-\"\n" + at +
          "sagelet.cfg:1: \"\xE2\x80\x9C\" (U+201C) is not in code page 437: written as \"\"\"\n" + at +
          "sagelet.cfg:1: \"\xE2\x80\x9D\" (U+201D) is not in code page 437: written as \"\"\"\n" + at +
          "sagelet.cfg: 4 LF line ends made CR LF; 1 line of UTF-8 text converted to code page 437 (4 characters); "
          "3 characters that code page 437 lacks written as the closest forms (above); the old file is kept "
          "as " +
          at + "sagelet.cfg~\n" + at +
          "sagelet.dat:2: \"\xE2\x80\x99\" (U+2019) is not in code page 437: written as \"'\"\n" + at +
          "sagelet.dat:2: \"\xE2\x80\xA6\" (U+2026) is not in code page 437: written as \"...\"\n" + at +
          "sagelet.dat:2: \"\xE2\x82\xAC\" (U+20AC) is not in code page 437: written as \"EUR\"\n" + at +
          "sagelet.dat:2: \"\xE2\x80\xA2\" (U+2022) is not in code page 437: written as \"\xE2\x88\x99\"\n" + at +
          "sagelet.dat:2: \"\xE2\x99\xA5\" (U+2665) is not in code page 437: written as \"?\"\n" + at +
          "sagelet.dat:2: \"\xE2\x98\x83\" (U+2603) is not in code page 437: written as \"?\"\n" + at +
          "sagelet.dat: 36 LF line ends made CR LF; 1 line of UTF-8 text converted to code page 437 (7 characters); "
          "6 characters that code page 437 lacks written as the closest forms (above); the old file is kept "
          "as " +
          at + "sagelet.dat~\n");
  EXPECT_EQ(board.read("sagelet.cfg").value_or(""), fixed_config);
  EXPECT_EQ(board.read("sagelet.dat").value_or(""), fixed_tips());
  EXPECT_EQ(board.read("sagelet.cfg~").value_or(""), linux_config);
  EXPECT_EQ(board.read("sagelet.dat~").value_or(""), linux_tips());
  // The new file and the backup keep the old one's mode.
  for (const char* name : {"sagelet.dat", "sagelet.dat~"})
    EXPECT_EQ(fs::status((board / name)).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
  // What the programs read now is what check calls clean.
  EXPECT_EQ(run({SAGELET_TOOL, "check", board.path()}).output, "No problems found.\n");

  // A second run finds nothing to do and touches nothing.
  Stamp config = stamp((board / "sagelet.cfg")), backup = stamp((board / "sagelet.cfg~"));
  RunResult again = fix(board);
  EXPECT_EQ(again.output,
            at + "sagelet.cfg: already right; left as it is\n" + at + "sagelet.dat: already right; left as it is\n");
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(same(stamp((board / "sagelet.cfg")), config));
  EXPECT_TRUE(same(stamp((board / "sagelet.cfg~")), backup));
}

TEST(SageletFix, DryRunListsAndChangesNothing) {
  Board board(example_board);
  board.write("sagelet.cfg", linux_config);
  Stamp before = stamp((board / "sagelet.cfg"));
  Stamp tips = stamp((board / "sagelet.dat"));
  // One line for each file, the characters counted.
  RunResult result = fix(board, {"--dry-run"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            board.path() +
                "/sagelet.cfg: 4 LF line ends would be made CR LF; 1 line of UTF-8 text would be "
                "converted to code page 437 (4 characters); 3 characters that code page 437 lacks would be written as "
                "the closest forms (--verbose lists them) (a dry run: nothing is written)\n" +
                board.path() + "/sagelet.dat: already right; left as it is\n");
  RunResult listed = fix(board, {"--dry-run", "--verbose"});
  EXPECT_NE(listed.output.find("sagelet.cfg:1: \"\xE2\x80\x94\" (U+2014) is not in code page 437: would be written as "
                               "\"-\"\n"),
            std::string::npos)
      << listed.output;
  EXPECT_EQ(board.read("sagelet.cfg").value_or(""), linux_config);
  EXPECT_TRUE(same(stamp((board / "sagelet.cfg")), before));
  EXPECT_TRUE(same(stamp((board / "sagelet.dat")), tips));
  EXPECT_FALSE(board.exists("sagelet.cfg~"));
}

TEST(SageletFix, LeavesWhatTheProgramsReadAsItIs) {
  struct Bytes {
    const char* name;
    std::string before;
    std::string after;
  };
  const Bytes cases[] = {
      {"CP437 line art with CR LF", "\xC9\xCD\xBB caf\x82\r\nx\r\n", "\xC9\xCD\xBB caf\x82\r\nx\r\n"},
      {"a line end of CR alone, and the last line without one", "a\rb\r\nc", "a\rb\r\nc"},
      {"a UTF-8 line beside a CP437 one", "caf\xC3\xA9\nart \xB0\xB1\n", "caf\x82\r\nart \xB0\xB1\r\n"},
      {"nothing after the 0x1A",
       "a\n\x1A"
       "b\n\xE2\x80\x94",
       "a\r\n\x1A"
       "b\n\xE2\x80\x94"},
      {"a byte order mark", "\xEF\xBB\xBFtip\r\n", "tip\r\n"},
  };
  for (const Bytes& c : cases) {
    SCOPED_TRACE(c.name);
    FileFix fixed = fix_bytes(c.before);
    EXPECT_EQ(fixed.fixed, c.after);
    EXPECT_EQ(fixed.changed(), c.before != c.after);
  }
}

// The lines after the board name are file names: in code page 437 they
// would name other files, so only their line ends change, and the pair
// still writes its screens where they were named.
TEST(SageletFix, KeepsTheScreensFileNamesAsTheyAre) {
  Board board(example_board);
  fs::create_directory(board / "экраны");
  board.write("sagelet.cfg", "Café Jürgen\nreserved für\nэкраны/Übersicht.asc\nэкраны/Доска.ans\n");
  RunResult result = fix(board);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(
      result.output.rfind(board.path() + "/sagelet.cfg: 4 LF line ends made CR LF; 1 line of UTF-8 text converted", 0),
      0u)
      << result.output;
  EXPECT_EQ(board.read("sagelet.cfg"),
            "Caf\x82 J\x81rgen\r\nreserved für\r\nэкраны/Übersicht.asc\r\nэкраны/Доска.ans\r\n");
  EXPECT_EQ(run({SGLT10_1_PATH}, board.path()).status, 0);
  EXPECT_TRUE(board.exists("экраны/Übersicht.asc"));
  EXPECT_TRUE(board.exists("экраны/Доска.ans"));
}

// A link is followed, and the old file kept beside the one it names. Run
// as root, fix follows a link only to a file of the board's owner: else a
// user could make it rewrite any file on the system.
TEST(SageletFix, FollowsOnlyLinksToTheBoardOwnersFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the board to another user";
  const passwd& nobody = nobody_account();
  TempDir place;
  fs::permissions(place.path(), fs::perms::others_exec, fs::perm_options::add);
  std::string board = place / "board", secret = place / "secret", theirs = place / "theirs";
  for (const std::string& directory : {board, secret, theirs}) fs::create_directory(directory);
  write_file(board + "/sagelet.cfg", example_file("sagelet.cfg"));
  write_file(secret + "/passwd", "root:x:0:0\nbbs:x:1234:1234\n");
  fs::permissions(secret + "/passwd", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  write_file(theirs + "/tips", linux_tips());
  give_to_nobody({board, board + "/sagelet.cfg", theirs, theirs + "/tips"});
  fs::create_symlink("../secret/passwd", board + "/sagelet.dat");

  RunResult refused = run({SAGELET_TOOL, "fix", "board"}, place.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors,
            "sagelet fix: board/sagelet.dat: a link to " + secret +
                "/passwd, which belongs to root, not to nobody, the owner of the board directory; left as it is\n");
  EXPECT_EQ(refused.output, "board/sagelet.cfg: already right; left as it is\n");
  EXPECT_EQ(read_file(secret + "/passwd"), "root:x:0:0\nbbs:x:1234:1234\n");
  EXPECT_FALSE(fs::exists(secret + "/passwd~"));
  // A dry run reads none of it either.
  EXPECT_EQ(run({SAGELET_TOOL, "fix", "--dry-run", "board"}, place.path()).status, 1);

  fs::remove(board + "/sagelet.dat");
  fs::create_symlink(theirs + "/tips", board + "/sagelet.dat");
  RunResult fixed = run({SAGELET_TOOL, "fix", "board"}, place.path());
  EXPECT_EQ(fixed.status, 0) << fixed.errors;
  EXPECT_TRUE(fixed.output.ends_with(
      "\nboard/sagelet.dat: 36 LF line ends made CR LF; 1 line of UTF-8 text "
      "converted to code page 437 (7 characters); 6 characters that code page 437 lacks written as the "
      "closest forms (--verbose lists them); the old file is kept as " +
      theirs + "/tips~\n"))
      << fixed.output;
  EXPECT_TRUE(fs::is_symlink(board + "/sagelet.dat"));
  EXPECT_EQ(read_file(theirs + "/tips"), fixed_tips());
  EXPECT_EQ(read_file(theirs + "/tips~"), linux_tips());
  EXPECT_FALSE(fs::exists(board + "/sagelet.dat~"));
  struct stat info {};
  ASSERT_EQ(::stat((theirs + "/tips").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody.pw_uid);
}

// Root fixes another user's board with that user's rights: a file of the
// owner's in a directory only root may write stays as it is, as it would
// for the owner, whatever changes between our look and our write.
TEST(SageletFix, RootWritesWithTheRightsOfTheBoardsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the board to another user";
  TempDir place;
  fs::permissions(place.path(), fs::perms::others_exec, fs::perm_options::add);
  std::string board = place / "board", locked = place / "locked";
  for (const std::string& directory : {board, locked}) fs::create_directory(directory);
  write_file(board + "/sagelet.cfg", example_file("sagelet.cfg"));
  write_file(locked + "/tips", linux_tips());
  give_to_nobody({board, board + "/sagelet.cfg", locked + "/tips"});
  fs::create_symlink(locked + "/tips", board + "/sagelet.dat");

  RunResult result = run({SAGELET_TOOL, "fix", "board"}, place.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.output.starts_with("board/sagelet.cfg: already right; left as it is\n")) << result.output;
  EXPECT_TRUE(result.errors.ends_with("; board/sagelet.dat is left as it was\n")) << result.errors;
  EXPECT_EQ(read_file(locked + "/tips"), linux_tips());
  EXPECT_FALSE(fs::exists(locked + "/tips~"));

  // Output lost on the way is the run's failure, whoever wrote it.
  RunResult lost =
      run({"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full", SAGELET_TOOL, "fix", "--dry-run", "board"}, place.path());
  EXPECT_TRUE(lost.errors.ends_with("sagelet: standard output: No space left on device\n")) << lost.errors;
  EXPECT_EQ(lost.status, 1);
}

// The owner's rights stop at what the owner may pass: a board below a
// directory only root may enter is still fixed, its links followed from
// the board itself.
TEST(SageletFix, RootFixesABoardBelowADirectoryItsOwnerCannotEnter) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the board to another user";
  TempDir place;  // 0700, root's
  std::string board = place / "board";
  fs::create_directory(board);
  write_file(board + "/sagelet.cfg", example_file("sagelet.cfg"));
  write_file(board + "/tips.real", linux_tips());
  fs::create_symlink("tips.real", board + "/sagelet.dat");
  give_to_nobody({board, board + "/sagelet.cfg", board + "/tips.real"});

  RunResult result = run({SAGELET_TOOL, "fix", "board"}, place.path());
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_TRUE(result.output.ends_with("; the old file is kept as " + board + "/tips.real~\n")) << result.output;
  EXPECT_EQ(read_file(board + "/tips.real"), fixed_tips());
  EXPECT_TRUE(fs::is_symlink(board + "/sagelet.dat"));
}

// A write that fails leaves the file as it was, and no half-written one.
TEST(SageletFix, AFailedWriteLeavesTheBoardAsItWas) {
  Board board(example_board);
  std::string big_tips = linux_tips() + std::string(4000, 'x') + "\n";
  board.write("sagelet.dat", big_tips);
  RunResult result = run({"sh", "-c", "ulimit -f 2; exec \"$0\" fix \"$1\"", SAGELET_TOOL, board.path()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find(": File too large; " + board.path() + "/sagelet.dat is left as it was\n"),
            std::string::npos)
      << result.errors;
  EXPECT_EQ(board.read("sagelet.dat").value_or(""), big_tips);
  std::set<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(board.path()))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"SGLT10-2.EXE", "sagelet.cfg", "sagelet.dat"}));
}

}  // namespace

// A board in code page 437 opened in an editor that reads it as
// Windows-1252 (Notepad does) and saved as UTF-8, or as UTF-16.
const std::string cp437_line =
    "Caf\x82-Tipp f\x81r J\x81rgen: Gr\x81\xE1"
    "e \xB0\xB1\xB2 \xCD\xBB";
const std::string as_1252_line =
    "Caf\xE2\x80\x9A-Tipp f\xC2\x81r J\xC2\x81rgen: Gr\xC2\x81\xC3\xA1"
    "e "
    "\xC2\xB0\xC2\xB1\xC2\xB2 \xC3\x8D\xC2\xBB";

std::string tips_with_first(const std::string& line) {
  std::string tips = line + "\r\n";
  for (int i = 2; i <= 36; ++i) tips += "tip " + std::to_string(i) + "\r\n";
  return tips;
}

// Each UTF-8 byte pair of ASCII and of the line above as UTF-16.
std::string utf16(std::string_view ascii_and_line, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  auto unit = [&](unsigned value) {
    char low = static_cast<char>(value & 0xFF), high = static_cast<char>(value >> 8);
    out += little ? std::string{low, high} : std::string{high, low};
  };
  for (std::size_t i = 0; i < ascii_and_line.size();) {
    auto byte = static_cast<unsigned char>(ascii_and_line[i]);
    if (byte < 0x80) {
      unit(byte);
      i += 1;
    } else if (byte < 0xE0) {
      unit((byte & 0x1F) << 6 | (ascii_and_line[i + 1] & 0x3F));
      i += 2;
    } else {
      unit((byte & 0x0F) << 12 | (ascii_and_line[i + 1] & 0x3F) << 6 | (ascii_and_line[i + 2] & 0x3F));
      i += 3;
    }
  }
  return out;
}

// The round trip is told apart: fix guesses no closest forms, it asks how to
// read the file; --from-1252 gives back the sysop's bytes, --as-utf8 the
// characters as they stand. The saved file is kept either way.
TEST(SageletFix, TellsAnEditorsWindows1252ReadingAndTurnsItBack) {
  const std::string saved[] = {tips_with_first(as_1252_line), utf16(tips_with_first(as_1252_line), true),
                               utf16(tips_with_first(as_1252_line), false)};
  for (const std::string& bytes : saved) {
    SCOPED_TRACE(bytes.substr(0, 2));
    Board board(example_board);
    board.write("sagelet.dat", bytes);
    std::string at = board.path() + "/";
    RunResult asked = fix(board);
    EXPECT_EQ(asked.status, 1);
    EXPECT_EQ(asked.output, at + "sagelet.cfg: already right; left as it is\n");
    EXPECT_EQ(asked.errors, "sagelet fix: " + at +
                                "sagelet.dat: each character beyond ASCII is one that Windows-1252 makes of a code "
                                "page 437 byte, as when an editor read the file so (Notepad does) and saved it again: "
                                "'sagelet fix --from-1252' turns them back into those bytes, 'sagelet fix --as-utf8' "
                                "converts them as the characters they are; left as it is\n");
    EXPECT_EQ(board.read("sagelet.dat"), bytes);
    EXPECT_EQ(fix(board, {"--dry-run"}).status, 1);

    RunResult back = fix(board, {"--from-1252"});
    EXPECT_EQ(back.status, 0) << back.errors;
    std::string utf16_said = bytes[0] == '\xFF'   ? "the UTF-16 LE text read as such, its byte order mark dropped; "
                             : bytes[0] == '\xFE' ? "the UTF-16 BE text read as such, its byte order mark dropped; "
                                                  : "";
    EXPECT_EQ(back.output, at + "sagelet.cfg: already right; left as it is\n" + at + "sagelet.dat: " + utf16_said +
                               "1 line of UTF-8 text turned back into the code page 437 bytes Windows-1252 had read "
                               "(10 characters); the old file is kept as " +
                               at + "sagelet.dat~\n");
    EXPECT_EQ(board.read("sagelet.dat"), tips_with_first(cp437_line));
    EXPECT_EQ(board.read("sagelet.dat~"), bytes);
    EXPECT_EQ(run({SAGELET_TOOL, "check", board.path()}).output, "No problems found.\n");

    board.write("sagelet.dat", bytes);
    RunResult as_read = fix(board, {"--as-utf8"});
    EXPECT_EQ(as_read.status, 0) << as_read.errors;
    EXPECT_NE(as_read.output.find("converted to code page 437 (10 characters); 5 characters that code page 437 lacks"),
              std::string::npos)
        << as_read.output;
  }
}

// Text typed as UTF-8 is converted as before: é, curly quotes, dashes, line
// art alone are no sign of the round trip; a character 1252 has no byte
// for makes --from-1252 refuse.
TEST(SageletFix, ConvertsTypedTextAndRefusesToTurnBackWhatNo1252ReadingMade) {
  Board board(example_board);
  std::string typed = tips_with_first(
      "Caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\x9C"
      "Gr\xC3\xBC\xC3\x9F"
      "e\xE2\x80\x9D \xC2\xB0");
  board.write("sagelet.dat", typed);
  RunResult refused = fix(board, {"--from-1252", "--dry-run"});
  EXPECT_EQ(refused.status, 0);  // turned back, as asked: é and the others all have 1252 bytes
  board.write("sagelet.dat", tips_with_first("Caf\xC3\xA9 \xE2\x99\xA5 \xC2\x81"));
  RunResult heart = fix(board, {"--from-1252"});
  EXPECT_EQ(heart.status, 1);
  EXPECT_NE(heart.errors.find("sagelet.dat: line 1: \"\xE2\x99\xA5\" (U+2665) is no character that Windows-1252 makes "
                              "of a byte, so the text was not read so; left as it is"),
            std::string::npos)
      << heart.errors;
  board.write("sagelet.dat", typed);
  RunResult converted = fix(board);
  EXPECT_EQ(converted.status, 0) << converted.errors;
  EXPECT_EQ(board.read("sagelet.dat"), tips_with_first("Caf\x82 - \"Gr\x81\xE1"
                                                       "e\" \xF8"));
  RunResult both = fix(board, {"--from-1252", "--as-utf8"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.errors.substr(0, 55), "sagelet fix: --from-1252 and --as-utf8 read the text in");
}

// UTF-16 is read as what it stands for, never as bytes; check says so, and
// one of an odd length is left as it is.
TEST(SageletFix, ReadsUtf16AndCheckNamesIt) {
  Board board(example_board);
  std::string tips = tips_with_first("Caf\xC3\xA9 \xE2\x80\x94 ok");
  board.write("sagelet.dat", utf16(tips, true));
  RunResult checked = run({SAGELET_TOOL, "check", board.path()});
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.output,
            board.path() +
                "/sagelet.dat:1: error: UTF-16 LE text (its byte order mark FF FE starts the file): the "
                "programs read it as code page 437 bytes, a NUL beside each letter, and show broken "
                "tips; convert it with: sagelet fix (or save it as UTF-8)\n1 error found.\n");
  RunResult fixed = fix(board);
  EXPECT_EQ(fixed.status, 0) << fixed.errors;
  EXPECT_EQ(board.read("sagelet.dat"), tips_with_first("Caf\x82 - ok"));
  EXPECT_EQ(run({SAGELET_TOOL, "check", board.path()}).output, "No problems found.\n");

  board.write("sagelet.dat", utf16(tips, false) + "x");
  RunResult odd = fix(board);
  EXPECT_EQ(odd.status, 1);
  EXPECT_NE(odd.errors.find("sagelet.dat: UTF-16 BE text of an odd number of bytes; save it as UTF-8; left as it is"),
            std::string::npos)
      << odd.errors;
}

}  // namespace sagelet
