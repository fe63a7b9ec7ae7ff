// sagelet check against boards with one fault each, and against what the
// programs really do on those boards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>

#include "sagelet/text_display.h"
#include "sagelet/write_places.h"
#include "testsupport/accounts.h"
#include "testsupport/board.h"
#include "testsupport/frozen_clock.h"
#include "testsupport/reference_reader.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

namespace sagelet {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

// Runs the tool with no DIR, standing in the board's directory, so the report's places come out
// bare, as in "sagelet.cfg:3:". Tests that want a directory before the file name, or an option
// such as --verbose, call run themselves. The result keeps standard output, standard error and the
// exit status apart.
RunResult check(const Board& board) { return run({SAGELET_TOOL, "check"}, board.path()); }

// Drops each CR and keeps all other bytes, so text with CR LF ends comes out with LF alone. A CR
// elsewhere in a line would go too; the texts passed in here have CRs at their line ends only.
std::string lf_only(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// Builds the four configuration lines in the order the programs read them: board name, a filler
// line, plain screen path, ANSI screen path. That order is why findings on the plain screen stand
// at sagelet.cfg:3 and those on the ANSI screen at sagelet.cfg:4. The values go in byte for byte,
// so a case can put UTF-8, control bytes or nothing at all in a line.
std::string config(std::string_view name, std::string_view plain, std::string_view ansi) {
  return std::string(name) + "\r\nreserved\r\n" + std::string(plain) + "\r\n" + std::string(ansi) + "\r\n";
}

// The configuration with nothing wrong in it. Its screen names, plain.asc and ansi.ans, are the
// ones the tests look for after a run, so a case that names other screens cannot be judged by
// those two files.
std::string example_config() { return config("The Quiet Harbour BBS", "plain.asc", "ansi.ans"); }

// The sample tips with line n (from 1) replaced.
std::string tips_with_line(int n, std::string_view text) {
  std::string tips;
  // The parentheses matter: + binds tighter than ?:, so without them the CR LF would join the
  // sample line alone and the replaced line would run into the next. The text comes without a line
  // end of its own. An n outside 1 to 36 would leave the sample as it is.
  for (int i = 1; i <= 36; ++i) tips += (i == n ? std::string(text) : example_tip_line(i)) + "\r\n";
  return tips;
}

std::string tips_of(int lines) {
  std::string tips;
  for (int i = 1; i <= lines; ++i) tips += (i <= 36 ? example_tip_line(i) : "extra line " + std::to_string(i)) + "\r\n";
  return tips;
}

// Holds check to silence on boards that look odd but run well. Each row sits just inside a rule
// whose other side is a row of fault_cases or of a later test, so a check made stricter by mistake
// shows up here.
TEST(SageletCheck, CleanBoardsHaveNoFindings) {
  struct Clean {
    const char* name;
    std::function<void(const Board&)> make;
  };
  // Limits are tried at their last good value. A tip line of 76 bytes is shown whole, and 77 would
  // be cut. The title line is 33 columns wider than the board name (47 bytes give 80 columns in
  // fault_cases), so 46 bytes give 79 and do not wrap on an 80-column screen.
  const Clean boards[] = {
      {"the sample board", [](const Board&) {}},
      {"end-of-file marks as the last bytes",
       [](const Board& b) {
         // An end-of-file mark is a fault only when other bytes follow it. As the last byte it
         // hides nothing, and neither does the first of the two marks that end sagelet.dat on the
         // next line, since only another mark comes after it.
         b.write("sagelet.cfg", example_config() + "\x1A");
         b.write("sagelet.dat", tips_of(36) + "\x1A\x1A");
       }},
      {"a fifth configuration line", [](const Board& b) { b.write("sagelet.cfg", example_config() + "notes\r\n"); }},
      {"last lines without a line end",
       [](const Board& b) {
         std::string tips = tips_of(36);
         b.write("sagelet.dat", tips.substr(0, tips.size() - 2));
       }},
      {"a tip line of exactly 76 bytes",
       [](const Board& b) { b.write("sagelet.dat", tips_with_line(4, std::string(76, 'x'))); }},
      {"CP437 line art",
       [](const Board& b) { b.write("sagelet.dat", tips_with_line(2, "\xC9\xCD\xCD\xBB \xB0\xB1\xB2 caf\x82")); }},
      {"screen files that exist already",
       [](const Board& b) {
         b.write("plain.asc", "old");
         b.write("ansi.ans", "old");
       }},
      {"old screens that start as programs do", [](const Board& b) { b.write_screens_that_start_like_programs(); }},
      {"screens in a subdirectory",
       [](const Board& b) {
         fs::create_directory(b / "screens");
         // One path is relative to the board and the other starts from the root, so both forms are
         // covered. The directory has to exist first: a screen in a missing directory is an error.
         b.write("sagelet.cfg", config("The Quiet Harbour BBS", "screens/plain.asc", b / "screens/ansi.ans"));
       }},
      {"a board name of 46 bytes",
       [](const Board& b) { b.write("sagelet.cfg", config(std::string(46, 'N'), "p", "a")); }},
      {"SGLT10-2.EXE as a link",
       [](const Board& b) {
         // The sample board comes with an SGLT10-2.EXE of its own, and create_symlink fails on a
         // name that is taken, so the file has to go first. The other cases that put a link in its
         // place do the same.
         fs::remove(b / "SGLT10-2.EXE");
         fs::create_symlink(SGLT10_2_PATH, b / "SGLT10-2.EXE");
       }},
      // The kernel hands a script to its interpreter.
      {"SGLT10-2.EXE a script",
       [](const Board& b) { b.write("SGLT10-2.EXE", "#!/bin/sh\n# stands in for the ANSI screen\nexit 0\n", true); }},
      {"SGLT10-1.EXE beside SGLT10-2.EXE", [](const Board& b) { fs::copy_file(SGLT10_1_PATH, b / "SGLT10-1.EXE"); }},
      {"hidden files that are no screen's leftovers",
       [](const Board& b) {
         // A leftover is named by a dot, the screen's name, another dot and six letters or digits.
         // Each name here breaks that in one way: five characters, a '-' as the sixth, seven
         // characters, a screen this board does not have, no leading dot, a '-' in place of the
         // second dot, and no second dot at all.
         for (const char* name : {".plain.asc.Ab12C", ".plain.asc.Ab12C-", ".plain.asc.Ab12Cde", ".other.asc.Ab12Cd",
                                  "plain.asc.Ab12Cd", ".plain.asc-Ab12Cd", ".ansi.ansAb12Cd"})
           b.write(name, "x");
       }},
  };
  for (const Clean& clean : boards) {
    SCOPED_TRACE(clean.name);
    // A new board for each row, made from the sample, so what one row writes or removes cannot
    // hide or cause a finding in the next.
    Board board(example_board);
    clean.make(board);
    RunResult result = check(board);
    // The whole output is compared, not a part of it, so one extra line of any kind fails the row.
    EXPECT_EQ(result.output, "No problems found.\n");
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.status, 0);
  }
}

// The board is given as an argument and the places in the report must then start with it. The
// second run adds a '/' to the directory, and the report must show one slash before sagelet.dat,
// not two.
TEST(SageletCheck, TakesTheBoardDirectoryAsArgument) {
  Board board(example_board);
  RunResult clean = run({SAGELET_TOOL, "check", board.path()});
  EXPECT_EQ(clean.output, "No problems found.\n");
  EXPECT_EQ(clean.status, 0);
  fs::remove(board / "sagelet.dat");
  RunResult missing = run({SAGELET_TOOL, "check", board.path() + "/"});
  // rfind with position 0 can match only at the very start, so a result of 0 means that the output
  // starts with the text. The same idiom is used for that purpose all through these tests.
  EXPECT_EQ(missing.output.rfind(board.path() + "/sagelet.dat: error: missing", 0), 0u) << missing.output;
  EXPECT_EQ(missing.status, 1);
}

// What a run of the pair on the faulty board does, where the finding says so.
struct PairRun {
  int status;  // of the pair: the number of the error that ended it
  bool plain_written;
  bool ansi_written;
  std::string_view pair_says;         // in the output of SGLT10-1 and the SGLT10-2 it starts
  std::string_view second_says = {};  // in the output of SGLT10-2 run on its own
};

// One fault, what check must say of it and, where given, what the programs then do. Ending finding
// with a line feed pins the report line to its last byte, as the row with no configuration file
// does; without one only the start of the line is held. A row without pair is left out of the test
// that runs the programs.
struct FaultCase {
  const char* name;
  std::function<void(const Board&)> make;
  std::string finding;  // the start of its line in the report
  std::optional<PairRun> pair = std::nullopt;
};

// The outcome shared by faults in the plain screen path: SGLT10-1 has said that it starts on the
// plain screen, then ends with the error's number and does not hand over, so the ANSI screen is
// missing too. second_says stays empty, so SGLT10-2 is not run on its own for these rows.
PairRun writes_nothing(int status) { return {status, false, false, "Generating MONO screen."}; }

// The board's own copy of SGLT10-2.EXE with one byte of its ELF header changed.
void change_header_byte(const Board& b, std::size_t at, char value) {
  // Reads the program, changes one byte in memory and writes it back as an executable file. A file
  // that cannot be read becomes an empty string, which the size test on the next line stops before
  // the byte is indexed. In an ELF header byte 16 belongs to the file type and byte 18 to the
  // machine, the two places the fault cases change.
  std::string program = b.read("SGLT10-2.EXE").value_or("");
  ASSERT_GT(program.size(), at);
  program[at] = value;
  b.write("SGLT10-2.EXE", program, true);
}

// The headers of a 64-bit Windows program: the MS-DOS stub's pointer to the
// PE header, its machine (x86-64) and its marks (an executable image).
std::string windows_program() {
  // Starts from 512 zero bytes, so only the fields that tell a Windows program have to be set, and
  // the upper bytes of each little-endian number are zero already.
  std::string program(512, '\0');
  program.replace(0, 2, "MZ");
  // The four bytes at 0x3C hold the offset of the PE header, low byte first. Setting the first to
  // 0x80 gives the offset 0x80, where the next statement puts the signature.
  program[0x3C] = '\x80';
  // The length is given because the signature ends in two NUL bytes; made from the literal alone,
  // the string would stop at the first NUL and hold just "PE".
  program.replace(0x80, 4, std::string("PE\0\0", 4));
  // The machine follows the four signature bytes, at 0x80 + 4 = 0x84. It is stored low byte first,
  // so 0x64 and then 0x86 read as 0x8664.
  program[0x84] = '\x64';
  program[0x85] = '\x86';
  // The marks stand 18 bytes into the header that follows the signature: 0x80 + 4 + 18 = 0x96. Of
  // 0x22, the bit 0x02 says that the file is an executable image.
  program[0x96] = '\x22';
  return program;
}

// The table behind two tests: one holds check's report to finding, the other holds the programs to
// pair. Each make changes a sample board that has nothing else wrong, so the statuses are due to
// that fault alone. A fault in the ANSI screen path still leaves a plain screen, because SGLT10-1
// writes that before it starts SGLT10-2; one that stops the configuration from being read leaves
// neither.
std::vector<FaultCase> fault_cases() {
  return {
      {"no configuration file", [](const Board& b) { fs::remove(b / "sagelet.cfg"); },
       "sagelet.cfg: error: missing; SGLT10-1 ends without a word and writes neither screen; SGLT10-2 stops with 53 "
       "\"File not found\"; sagelet init copies the sample board's into place\n",
       PairRun{53, false, false, "", "File not found"}},
      {"no tips file", [](const Board& b) { fs::remove(b / "sagelet.dat"); }, "sagelet.dat: error: missing; ",
       PairRun{53, false, false, "", "File not found"}},
      {"a configuration with LF line ends", [](const Board& b) { b.write("sagelet.cfg", lf_only(example_config())); },
       "sagelet.cfg:1: error: lines end with LF alone, so the programs read them as one line; convert to CR LF with: "
       "sagelet fix "
       "(or: unix2dos sagelet.cfg)",
       PairRun{62, false, false, "", "Input past end of file"}},
      {"tips with LF line ends", [](const Board& b) { b.write("sagelet.dat", lf_only(tips_of(36))); },
       "sagelet.dat:1: error: lines end with LF alone"},
      {"three configuration lines",
       [](const Board& b) { b.write("sagelet.cfg", "Board\r\nreserved\r\nplain.asc\r\n"); },
       "sagelet.cfg:4: error: the file ends before line 4 (the ANSI screen path); 4 lines are needed",
       PairRun{62, false, false, "", "Input past end of file"}},
      {"an empty configuration", [](const Board& b) { b.write("sagelet.cfg", ""); },
       "sagelet.cfg:1: error: the file ends before line 1 (the board name)"},
      {"an empty plain screen path", [](const Board& b) { b.write("sagelet.cfg", config("Board", "", "ansi.ans")); },
       "sagelet.cfg:3: error: plain screen path is empty; SGLT10-1 meets 52 \"Bad file name or number\"",
       writes_nothing(52)},
      {"an empty ANSI screen path", [](const Board& b) { b.write("sagelet.cfg", config("Board", "plain.asc", "")); },
       "sagelet.cfg:4: error: ANSI screen path is empty; the plain screen is written, then SGLT10-2 stops with 52",
       PairRun{52, true, false, "Bad file name or number"}},
      {"a plain screen in a missing directory",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "nowhere/plain.asc", "ansi.ans")); },
       "sagelet.cfg:3: error: plain screen path \"nowhere/plain.asc\": its directory is missing; SGLT10-1 meets 76 "
       "\"Path not found\"",
       writes_nothing(76)},
      {"an ANSI screen in a missing directory",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "plain.asc", "nowhere/ansi.ans")); },
       "sagelet.cfg:4: error: ANSI screen path \"nowhere/ansi.ans\": its directory is missing; the plain screen is "
       "written, then SGLT10-2 "
       "stops with 76 \"Path not found\"",
       PairRun{76, true, false, "Path not found"}},
      {"a screen named in Cyrillic in a missing directory",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "plain.asc", "нет/экран.ans")); },
       "sagelet.cfg:4: error: ANSI screen path \"нет/экран.ans\": its directory is missing; the plain screen is "
       "written, then "
       "SGLT10-2 stops with 76 \"Path not found\"",
       PairRun{76, true, false, "Path not found"}},
      {"a screen path with a byte of no UTF-8 character, a control byte and a C1 control",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "plain.asc", "nowhere/\x9A\x1B\xC2\x9B.ans")); },
       "sagelet.cfg:4: error: ANSI screen path \"nowhere/\\x9A\\x1B\\xC2\\x9B.ans\": not a name a file can have; the "
       "plain screen "
       "is written, then SGLT10-2 stops with 64",
       PairRun{64, true, false, "Bad file name"}},
      {"an ANSI screen path naming a directory", [](const Board& b) { fs::create_directory(b / "ansi.ans"); },
       "sagelet.cfg:4: error: ANSI screen path \"ansi.ans\": it is a directory; the plain screen is written, then "
       "SGLT10-2 stops with 75",
       PairRun{75, true, false, "Path/File access error"}},
      {"a screen path with a wildcard",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "plain*.asc", "ansi.ans")); },
       "sagelet.cfg:3: error: plain screen path \"plain*.asc\": not a name a file can have; SGLT10-1 meets 64",
       writes_nothing(64)},
      {"one path for both screens",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "screen.txt", "./screen.txt")); },
       "sagelet.cfg:4: error: ANSI screen path names the same file as the plain screen path"},
      {"a screen path naming the tips file",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "sagelet.dat", "ansi.ans")); },
       "sagelet.cfg:3: error: plain screen path names the same file as sagelet.dat; SGLT10-1 meets 75 \"Path/File "
       "access error\" and "
       "ends without a word",
       writes_nothing(75)},
      // The programs tell files apart by device and number, not by name.
      {"the plain screen a hard link to the tips file",
       [](const Board& b) { fs::create_hard_link(b / "sagelet.dat", b / "plain.asc"); },
       "sagelet.cfg:3: error: plain screen path names the same file as sagelet.dat; SGLT10-1 meets 75",
       PairRun{75, true, false, "Generating MONO screen."}},
      {"the ANSI screen a link to the configuration",
       [](const Board& b) { fs::create_symlink("sagelet.cfg", b / "ansi.ans"); },
       "sagelet.cfg:4: error: ANSI screen path names the same file as sagelet.cfg; the plain screen is written, then "
       "SGLT10-2 stops "
       "with 75"},
      {"the ANSI screen a hard link to the plain one",
       [](const Board& b) {
         // The plain screen has to exist before a hard link to it can be made. Afterwards both
         // names lead to one file, with one device and number, although the two paths in the
         // configuration differ.
         b.write("plain.asc", "old");
         fs::create_hard_link(b / "plain.asc", b / "ansi.ans");
       },
       "sagelet.cfg:4: error: ANSI screen path names the same file as the plain screen path: the ANSI screen "
       "overwrites the plain one"},
      {"the plain screen path naming SGLT10-2.EXE",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "SGLT10-2.EXE", "ansi.ans")); },
       "sagelet.cfg:3: error: plain screen path names the same file as SGLT10-2.EXE; SGLT10-1 meets 75 \"Path/File "
       "access error\"",
       writes_nothing(75)},
      {"the ANSI screen path naming SGLT10-2.EXE",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "plain.asc", "./SGLT10-2.EXE")); },
       "sagelet.cfg:4: error: ANSI screen path names the same file as SGLT10-2.EXE; the plain screen is written, then "
       "SGLT10-2 stops "
       "with 75 \"Path/File access error\"",
       PairRun{75, true, false, "Path/File access error"}},
      {"the ANSI screen path naming SGLT10-1.EXE",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "plain.asc", "SGLT10-1.EXE")); },
       "sagelet.cfg:4: error: ANSI screen path names the same file as SGLT10-1.EXE; the plain screen is written, then "
       "SGLT10-2 stops "
       "with 75 \"Path/File access error\"",
       PairRun{75, true, false, "Path/File access error"}},
      {"the ANSI screen a link to SGLT10-1.EXE",
       [](const Board& b) { fs::create_symlink("SGLT10-1.EXE", b / "ansi.ans"); },
       "sagelet.cfg:4: error: ANSI screen path names the same file as SGLT10-1.EXE; the plain screen is written, then "
       "SGLT10-2 stops "
       "with 75"},
      // Any program, wherever the pair is started from: the programs tell
      // one by its header.
      {"the ANSI screen path naming an SGLT10-1.EXE installed elsewhere",
       [](const Board& b) {
         // The copy in bin is neither the board's SGLT10-2.EXE nor an SGLT10-1.EXE beside it, so
         // no comparison with the board's own files finds it. It is refused for what its header
         // says, and the finding speaks of a program file instead of "the same file".
         fs::create_directory(b / "bin");
         b.write("bin/SGLT10-1.EXE", read_file(SGLT10_1_PATH).value_or(""), true);
         b.write("sagelet.cfg", config("Board", "plain.asc", "bin/SGLT10-1.EXE"));
       },
       "sagelet.cfg:4: error: ANSI screen path \"bin/SGLT10-1.EXE\": a program file, which no screen replaces; the "
       "plain screen is written, then SGLT10-2 stops with 75 "
       "\"Path/File access error\"",
       PairRun{75, true, false, "Path/File access error"}},
      {"the plain screen path naming the board's SGLT10-1.EXE",
       [](const Board& b) {
         fs::copy_file(SGLT10_1_PATH, b / "SGLT10-1.EXE");
         b.write("sagelet.cfg", config("Board", "SGLT10-1.EXE", "ansi.ans"));
       },
       "sagelet.cfg:3: error: plain screen path \"SGLT10-1.EXE\": a program file, which no screen replaces; SGLT10-1 "
       "meets 75 \"Path/File access error\""},
      {"the plain screen path naming an executable script",
       [](const Board& b) {
         // The script is written with its execute right set and has no ELF header: a screen path
         // must spare programs of this kind as well.
         b.write("tool.sh", "#!/bin/sh\nexit 0\n", true);
         b.write("sagelet.cfg", config("Board", "tool.sh", "ansi.ans"));
       },
       "sagelet.cfg:3: error: plain screen path \"tool.sh\": a program file, which no screen replaces; SGLT10-1 "
       "meets 75",
       writes_nothing(75)},
      // A title of exactly 80 columns wraps too, and leaves a blank row after it.
      {"a board name of 47 bytes",
       [](const Board& b) { b.write("sagelet.cfg", config(std::string(47, 'N'), "plain.asc", "ansi.ans")); },
       "sagelet.cfg:1: warning: the board name is 47 bytes: the title line is 80 columns wide and wraps on callers' "
       "80-column screens"},
      {"a long board name",
       [](const Board& b) { b.write("sagelet.cfg", config(std::string(48, 'N'), "plain.asc", "ansi.ans")); },
       "sagelet.cfg:1: warning: the board name is 48 bytes: the title line is 81 columns wide"},
      {"a DOS drive path",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "C:\\BBS\\TIPS.ASC", "ansi.ans")); },
       "sagelet.cfg:3: warning: plain screen path \"C:\\BBS\\TIPS.ASC\": a DOS drive path: here '\\' separates no "
       "directories and \"C:\" is no drive, so the programs write a file of that very name in the board directory; "
       "name it as Linux does, with '/'"},
      {"backslashes in a screen path",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "plain.asc", "screens\\ansi.ans")); },
       "sagelet.cfg:4: warning: ANSI screen path \"screens\\ansi.ans\": backslashes: here '\\' separates no "
       "directories, so the programs write a file of that very name"},
      {"a tip line long once converted from UTF-8",
       [](const Board& b) { b.write("sagelet.dat", tips_with_line(5, std::string(75, 'x') + "\u2014\u00e9\u2026")); },
       "sagelet.dat:5: warning: 80 bytes once converted to code page 437, 76 are shown: bytes 77 to 80 are cut: "
       "\"\u00e9...\""},
      {"a UTF-8 board name",
       [](const Board& b) { b.write("sagelet.cfg", config("Caf\xC3\xA9 BBS", "plain.asc", "ansi.ans")); },
       "sagelet.cfg:1: warning: UTF-8 text (\"\xC3\xA9\" shows as \"\xE2\x94\x9C\xE2\x8C\x90\" on callers' CP437 "
       "terminals); convert the file "
       "to code page 437 with: sagelet fix"},
      // An editor's byte order mark cannot be seen in it: named, not quoted.
      {"a byte order mark before the board name",
       [](const Board& b) { b.write("sagelet.cfg", "\xEF\xBB\xBF" + config("Board", "plain.asc", "ansi.ans")); },
       "sagelet.cfg:1: warning: UTF-8 text (its byte order mark, EF BB BF at the start of the file, shows as "
       "\"\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90\" on callers' CP437 terminals); convert the file to code page 437 with: "
       "sagelet fix"},
      {"tips file empty", [](const Board& b) { b.write("sagelet.dat", ""); }, "sagelet.dat: error: holds no data; ",
       PairRun{62, false, false, "", "Input past end of file"}},
      {"30 tip lines", [](const Board& b) { b.write("sagelet.dat", tips_of(30)); },
       "sagelet.dat:31: warning: the file ends after line 30: the programs show 36 lines (12 tips of 3), so lines 31 "
       "to 36 are blank"},
      {"40 tip lines", [](const Board& b) { b.write("sagelet.dat", tips_of(40)); },
       "sagelet.dat:37: warning: lines 37 to 40 are never shown"},
      {"a tip line of 81 bytes",
       [](const Board& b) { b.write("sagelet.dat", tips_with_line(5, std::string(76, 'k') + "CUT\xCD!")); },
       "sagelet.dat:5: warning: 81 bytes, 76 are shown: bytes 77 to 81 are cut: \"CUT\xE2\x95\x90!\""},
      {"a UTF-8 tip line", [](const Board& b) { b.write("sagelet.dat", tips_with_line(2, "Grüße from the sysop")); },
       "sagelet.dat:2: warning: UTF-8 text (\"\xC3\xBC\" shows as \"\xE2\x94\x9C\xE2\x95\x9D\""},
      {"a tab in a tip line", [](const Board& b) { b.write("sagelet.dat", tips_with_line(7, "Menu:\tpress M")); },
       "sagelet.dat:7: warning: tab byte at byte 6: "},
      {"a tab in the board name",
       [](const Board& b) { b.write("sagelet.cfg", config("The\tBoard", "plain.asc", "ansi.ans")); },
       "sagelet.cfg:1: warning: tab byte at byte 4: "},
      {"an end-of-file mark inside line 20",
       [](const Board& b) {
         // The literal is in two parts because a \x escape takes every hexadecimal digit that
         // follows. Written as one, the 'a' and 'f' of "after" would become part of the escape.
         b.write("sagelet.dat", tips_with_line(20,
                                               "before\x1A"
                                               "after"));
       },
       "sagelet.dat:20: warning: a 0x1A byte (end-of-file mark) stands here before the end"},
      {"an end-of-file mark starting line 2",
       [](const Board& b) { b.write("sagelet.cfg", "Board\r\n\x1Areserved\r\nplain.asc\r\nansi.ans\r\n"); },
       "sagelet.cfg:2: error: a 0x1A byte (end-of-file mark) stands here before the end",
       PairRun{62, false, false, "", "Input past end of file"}},
      {"no SGLT10-2.EXE", [](const Board& b) { fs::remove(b / "SGLT10-2.EXE"); },
       "SGLT10-2.EXE: error: missing: SGLT10-1 writes the plain screen but cannot start SGLT10-2, so no ANSI screen is "
       "written; put a "
       "copy or a link here, e.g.: ln -s /",
       PairRun{53, true, false, "MONO"}},
      {"SGLT10-2.EXE a dangling link",
       [](const Board& b) {
         // The link's target does not exist, so this is a name that is there in the directory but
         // leads nowhere. The finding quotes the target and offers ln -sf in place of the ln -s
         // given for a missing file, because the name is taken.
         fs::remove(b / "SGLT10-2.EXE");
         fs::create_symlink("/usr/local/bin/SGLT10-2.EXE.gone", b / "SGLT10-2.EXE");
       },
       "SGLT10-2.EXE: error: a link to \"/usr/local/bin/SGLT10-2.EXE.gone\", which is not there (a dangling link): "
       "SGLT10-1 writes the plain screen but cannot start SGLT10-2, so no ANSI screen is written; put a copy or a link "
       "in its place, e.g.: ln -sf /",
       PairRun{53, true, false, "MONO"}},
      {"SGLT10-2.EXE not executable",
       [](const Board& b) { fs::permissions(b / "SGLT10-2.EXE", fs::perms::owner_read | fs::perms::owner_write); },
       "SGLT10-2.EXE: error: not executable: SGLT10-1 writes the plain screen", PairRun{75, true, false, "MONO"}},
      {"SGLT10-2.EXE too short to be a program", [](const Board& b) { b.write("SGLT10-2.EXE", "#!/bin/sh\n"); },
       "SGLT10-2.EXE: error: not a program file: ", PairRun{53, true, false, "MONO"}},
      {"SGLT10-2.EXE a text file",
       [](const Board& b) { b.write("SGLT10-2.EXE", "These are not the programs you are looking for.\n", true); },
       "SGLT10-2.EXE: error: not a program file: SGLT10-1 writes the plain screen but cannot start SGLT10-2, so no "
       "ANSI screen is "
       "written; put a copy or a link in its place, e.g.: ln -sf /",
       PairRun{255, true, false, "R6006"}},
      {"SGLT10-2.EXE built for another machine", [](const Board& b) { change_header_byte(b, 18, 2); },
       "SGLT10-2.EXE: error: built for another system: SGLT10-1 writes the plain screen but cannot start SGLT10-2",
       PairRun{255, true, false, "R6006"}},
      {"SGLT10-2.EXE an object file, not a program", [](const Board& b) { change_header_byte(b, 16, 1); },
       "SGLT10-2.EXE: error: not a program file: ", PairRun{255, true, false, "R6006"}},
      {"SGLT10-2.EXE the Windows build", [](const Board& b) { b.write("SGLT10-2.EXE", windows_program(), true); },
       "SGLT10-2.EXE: error: built for another system: "},
      {"SGLT10-2.EXE a link to the SGLT10-1.EXE beside sagelet",
       [](const Board& b) {
         fs::remove(b / "SGLT10-2.EXE");
         fs::create_symlink(SGLT10_1_PATH, b / "SGLT10-2.EXE");
       },
       "SGLT10-2.EXE: error: is the same file as \"" + fs::canonical(SGLT10_1_PATH).string() +
           "\": SGLT10-1 would hand over to itself, so no ANSI screen is written",
       PairRun{75, true, false, "MONO"}},
      {"SGLT10-2.EXE a copy of the SGLT10-1.EXE beside sagelet",
       [](const Board& b) { b.write("SGLT10-2.EXE", read_file(SGLT10_1_PATH).value_or(""), true); },
       "SGLT10-2.EXE: error: is a copy of \"" + fs::canonical(SGLT10_1_PATH).string() +
           "\": SGLT10-1 would hand over to itself, so no ANSI screen is written; put a copy or a link in its place, "
           "e.g.: ln -sf /",
       PairRun{75, true, false, "MONO"}},
      {"SGLT10-2.EXE a hard link to the board's SGLT10-1.EXE",
       [](const Board& b) {
         // The order counts: the old file has to go before its name can be used again, and
         // SGLT10-1.EXE has to be there before a hard link to it can be made. The two names then
         // share one file, which the finding tells apart from a copy with equal bytes.
         fs::remove(b / "SGLT10-2.EXE");
         fs::copy_file(SGLT10_1_PATH, b / "SGLT10-1.EXE");
         fs::create_hard_link(b / "SGLT10-1.EXE", b / "SGLT10-2.EXE");
       },
       "SGLT10-2.EXE: error: is the same file as SGLT10-1.EXE beside it: SGLT10-1 would hand over to itself",
       PairRun{75, true, false, "MONO"}},
  };
}

// Holds the report and the exit status to each row of fault_cases. The same board is checked a
// second time with --strict, which must change the status and nothing else.
TEST(SageletCheck, NamesEachFaultAndEndsWithStatusOneOnErrors) {
  for (const FaultCase& fault : fault_cases()) {
    SCOPED_TRACE(fault.name);
    Board board(example_board);
    fault.make(board);
    RunResult result = check(board);
    // Warnings alone leave the status 0, unless --strict.
    bool error = result.output.find(": error: ") != std::string::npos;
    // Compared in both directions: a row that expects an error must get one, and a row that
    // expects a warning must get no error on any line, not just on its own.
    EXPECT_EQ(error, fault.finding.find(": error: ") != std::string::npos) << result.output;
    EXPECT_EQ(result.status, error ? 1 : 0);
    // A line feed is put before both texts, so the finding is matched only where a line starts,
    // and the first line of the report counts as well.
    EXPECT_NE(("\n" + result.output).find("\n" + fault.finding), std::string::npos) << result.output;
    EXPECT_TRUE(result.output.ends_with(" found.\n")) << result.output;
    EXPECT_EQ(result.errors, "");
    // With --strict a warning is enough for status 1, and each row of the table gives at least one
    // finding, so 1 is right for all of them.
    RunResult strict = run({SAGELET_TOOL, "check", "--strict"}, board.path());
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.output, result.output);
  }
}

// The findings tell what will happen; the programs must agree.
TEST(SageletCheck, FindingsTellWhatThePairDoes) {
  for (const FaultCase& fault : fault_cases()) {
    if (!fault.pair) continue;
    SCOPED_TRACE(fault.name);
    Board board(example_board);
    fault.make(board);
    // Only SGLT10-1 is started; it hands over to SGLT10-2 itself, so the status seen here may be
    // that of either. For an ANSI screen in a missing directory it is 76, which SGLT10-2 met. The
    // clock is frozen so that the outcome does not hang on the time of day.
    RunResult pair = run({SGLT10_1_PATH}, board.path(), frozen_clock("00:06:00"));
    EXPECT_EQ(pair.status, fault.pair->status);
    // This asks whether a regular file stands there after the run, not whether the run wrote it.
    // With plain.asc a hard link to the tips file the answer is yes from the start, which is why
    // that row expects true beside status 75. A directory named ansi.ans counts as not written.
    EXPECT_EQ(fs::is_regular_file(board / "plain.asc"), fault.pair->plain_written);
    EXPECT_EQ(fs::is_regular_file(board / "ansi.ans"), fault.pair->ansi_written);
    // An empty pair_says is found in any output, so the rows where SGLT10-1 ends without a word
    // test nothing here and rely on the status and the files.
    EXPECT_NE(pair.output.find(fault.pair->pair_says), std::string::npos) << pair.output;
    // SGLT10-1 may end without giving the error's words, so for these rows SGLT10-2 is run alone
    // on the same board to hear them. In these rows the pair wrote no screen, so the second run
    // meets the board as the fault left it.
    if (!fault.pair->second_says.empty()) {
      RunResult second = run({SGLT10_2_PATH}, board.path(), frozen_clock("00:06:00"));
      EXPECT_NE(second.output.find(fault.pair->second_says), std::string::npos) << second.output;
    }
  }
}

TEST(SageletCheck, ReportsOneLinePerFindingWithItsPlace) {
  Board board(example_board);
  board.write("sagelet.cfg", config("Caf\xC3\xA9\tBBS", "plain.asc", "nowhere/ansi.ans"));
  board.write("sagelet.dat", tips_of(35));
  fs::remove(board / "SGLT10-2.EXE");
  RunResult result = check(board);
  std::vector<std::string> places;
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\n', start);
    std::string line = result.output.substr(start, end - start);
    // Keeps the first word of each line, which for a finding is its place with the colon, such as
    // "sagelet.cfg:1:". The count line has no place and gives its first number, the "2" that ends
    // the expected list.
    places.push_back(line.substr(0, line.find(' ')));
    start = end + 1;
  }
  EXPECT_EQ(places, (std::vector<std::string>{"sagelet.cfg:1:", "sagelet.cfg:1:", "sagelet.cfg:4:", "sagelet.dat:36:",
                                              "SGLT10-2.EXE:", "2"}));
  EXPECT_TRUE(result.output.ends_with("\n2 errors and 3 warnings found.\n")) << result.output;
  EXPECT_EQ(result.status, 1);
}

TEST(SageletCheck, TheCutBytesAreTheOnesTheScreensLose) {
  Board board(example_board);
  // "Keep this part" is 14 bytes and the dots are 62, together the 76 that are shown. "LOST" takes
  // bytes 77 to 80, so what check quotes as cut can be compared with what the plain screen leaves
  // out.
  std::string line = "Keep this part" + std::string(62, '.') + "LOST";
  board.write("sagelet.dat", tips_with_line(1, line));
  RunResult result = check(board);
  EXPECT_NE(result.output.find("sagelet.dat:1: warning: 80 bytes, 76 are shown: bytes 77 to 80 are cut: \"LOST\""),
            std::string::npos)
      << result.output;
  run({SGLT10_1_PATH}, board.path(), frozen_clock("00:06:00"));
  std::string plain = board.read("plain.asc").value_or("");
  // The screen puts one space before a tip line. The line feed before it and the CR LF after it
  // show that exactly 76 bytes of the line were written, with nothing behind them.
  EXPECT_NE(plain.find("\r\n " + line.substr(0, 76) + "\r\n"), std::string::npos);
  EXPECT_EQ(plain.find("LOST"), std::string::npos);
}

TEST(SageletCheck, AnEndOfFileMarkBlanksWhatFollowsOnTheScreens) {
  Board board(example_board);
  board.write("sagelet.dat", tips_with_line(2, "seen\x1Anever seen"));
  RunResult result = check(board);
  EXPECT_NE(result.output.find("sagelet.dat:2: warning: a 0x1A byte"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("sagelet.dat:3: warning: the file ends after line 2"), std::string::npos)
      << result.output;
  run({SGLT10_1_PATH}, board.path(), frozen_clock("00:06:00"));
  std::string plain = board.read("plain.asc").value_or("");
  EXPECT_NE(plain.find(" seen" + std::string(72, ' ') + "\r\n" + std::string(77, ' ') + "\r\n"), std::string::npos);
}

// Run as a user who may not write the screen file, as the programs would be.
TEST(SageletCheck, AScreenFileThatCannotBeWritten) {
  Board board(example_board);
  board.write("plain.asc", "old screen");
  // The words put before a command to run it as another user. It stays empty when the tests do not
  // run as root, and as_user then returns the command unchanged, so the rest of the test is the
  // same for both.
  std::vector<std::string> as_other_user;
  std::string sagelet = SAGELET_TOOL;
  std::string first_program = SGLT10_1_PATH;
  TempDir programs;
  if (::geteuid() == 0) {
    // Root writes anything; nobody may read the board but not write it,
    // and runs copies of the programs that it can reach.
    constexpr fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(board.path(), open_to_all);
    fs::permissions(programs.path(), open_to_all);
    // The copies stand in a directory that nobody can enter, since the place where the programs
    // were built may be closed to other users. sagelet and SGLT10-1.EXE are put side by side, and
    // both runs below use these paths.
    sagelet = programs.path() + "/sagelet";
    first_program = programs.path() + "/SGLT10-1.EXE";
    fs::copy_file(SAGELET_TOOL, sagelet);
    fs::copy_file(SGLT10_1_PATH, first_program);
    // The user, the group and root's extra groups are all given up, so a right held through one of
    // those groups cannot let the write through after all.
    as_other_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  } else {
    // Without root the test's own user owns the screen, and taking away the owner's write right is
    // enough to make the write fail. This is where the mode r-------- expected below comes from.
    fs::permissions(board / "plain.asc", fs::perms::owner_read);
  }
  auto as_user = [&](std::vector<std::string> words) {
    words.insert(words.begin(), as_other_user.begin(), as_other_user.end());
    return words;
  };
  RunResult result = run(as_user({sagelet, "check"}), board.path());
  // The right missing is named: whose it is, and the file's owner and mode.
  std::string mode = ::geteuid() == 0 ? "rw-r--r--" : "r--------";
  // getpwuid returns a record that a later call may overwrite, so the name is copied into the
  // finding before anything else is looked up. The test stops if the user has no entry, for there
  // would be no name to expect.
  const passwd* checker = ::getpwuid(::geteuid() == 0 ? 65534 : ::geteuid());
  ASSERT_NE(checker, nullptr);
  std::string finding = "sagelet.cfg:3: error: plain screen path \"plain.asc\": " + std::string(checker->pw_name) +
                        " may not write \"" + board / "plain.asc" + "\" (owner ";
  std::size_t at = result.output.find(finding);
  ASSERT_NE(at, std::string::npos) << result.output;
  // The rest of the same line: it starts after the finding, and its length is the position of the
  // line end less at and less the finding's length. The owner is skipped in this way, since it
  // depends on who runs the tests, while the mode and the outcome are still compared.
  std::string rest = result.output.substr(at + finding.size(), result.output.find('\n', at) - at - finding.size());
  EXPECT_NE(rest.find(", mode " + mode + "); SGLT10-1 meets 75"), std::string::npos) << rest;
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(board.read("plain.asc"), "old screen");
  // The clock is frozen in the program alone: libfaketime in setpriv would
  // keep its state where the other user may not reach it.
  std::vector<std::string> frozen_run = {"env"};
  for (const std::string& setting : frozen_clock("00:06:00")) frozen_run.push_back(setting);
  frozen_run.push_back(first_program);
  // The run must fail where check said it would. It starts on the plain screen, leaves the old one
  // as it was and ends before it hands over, so there is no ANSI screen.
  RunResult pair = run(as_user(frozen_run), board.path());
  EXPECT_NE(pair.output.find("Generating MONO screen."), std::string::npos) << pair.output << pair.errors;
  EXPECT_EQ(board.read("plain.asc"), "old screen");
  EXPECT_FALSE(board.exists("ansi.ans"));
}

// A screen the user may write in a directory where it may make no file is
// written in place, where callers may see it half-written: root's check of
// the owner's board, with the owner's rights, and enable say so.
TEST(SageletCheck, AScreenInADirectoryItsUserMayNotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the board to another user";
  TempDir place;
  // nobody has to pass through the temporary directory to reach the board and www below it. The
  // right to enter is enough; listing the directory is not needed.
  fs::permissions(place.path(), fs::perms::others_exec, fs::perm_options::add);
  std::string board = place / "board", www = place / "www";
  fs::create_directory(board);
  fs::create_directory(www);
  fs::permissions(www, fs::perms::others_exec, fs::perm_options::add);
  write_file(board + "/sagelet.cfg", config("Board", "plain.asc", www + "/ansi.ans"));
  write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
  write_file(board + "/SGLT10-2.EXE", read_file(built_program(ansi_program)).value_or(""), true);
  write_file(www + "/ansi.ans", "old screen");
  // The www directory is left out of this list on purpose. It stays root's, so nobody may write
  // the old screen in it, which is handed over, but may make no new file beside it: the one
  // combination the warning is about.
  for (const std::string& path :
       {board, board + "/sagelet.cfg", board + "/sagelet.dat", board + "/SGLT10-2.EXE", www + "/ansi.ans"})
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
  // Run by root with no --user. The board directory, its configuration and its tips belong to
  // nobody, so root's check reads the board with that user's rights, and the finding names nobody
  // and not root.
  RunResult result = run({SAGELET_TOOL, "check", "board"}, place.path());
  std::string finding =
      "board/sagelet.cfg:4: warning: ANSI screen path \"" + www + "/ansi.ans\": it is written in \"" + www +
      "\", where nobody may make no new file, so a run writes the screen in place and callers may see it "
      "half-written; let nobody write that directory, or name one nobody may write\n";
  EXPECT_NE(result.output.find(finding), std::string::npos) << result.output;
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(read_file(www + "/ansi.ans"), "old screen");
}

// Directories the board's user may not write (chmod 555): what the run does
// not fail on, check warns of, with its reason; what it fails on is an
// error. Each row's verdict is held to a real run as the board's user.
TEST(SageletCheck, AgreesWithARunOnDirectoriesTheUserMayNotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the board to another user";
  struct Row {
    const char* name;
    bool board_closed;    // the board directory 0555
    bool screens_closed;  // the directory of the screens outside it 0555
    bool plain_there;     // an old screen stands at each path before the run
    bool ansi_there;
    bool plain_outside;  // the plain screen goes to the outside directory
    bool ansi_outside;
    const char* finding;  // the start of one line of the report
  };
  // The rows cover the two rights apart: making a file in the directory and writing a file that is
  // there. With an old screen in a closed directory a run can still write it in place, which is a
  // warning. Without one the run has nothing to write to, which is an error for the first screen
  // that fails: the plain one in the second row, the ANSI one in the third.
  const Row rows[] = {
      {"board 555, screens there", true, false, true, true, false, false,
       "board/sagelet.cfg:3: warning: plain screen path \"plain.asc\": it is written in \"."},
      {"board 555, no screens yet", true, false, false, false, false, false,
       "board/sagelet.cfg:3: error: plain screen path \"plain.asc\": nobody may not make files in"},
      {"board 555, the plain screen there", true, false, true, false, false, false,
       "board/sagelet.cfg:4: error: ANSI screen path \"ansi.ans\": nobody may not make files in"},
      {"screens' directory 555, screens there", false, true, true, true, true, true,
       "board/sagelet.cfg:4: warning: ANSI screen path \""},
      {"screens' directory 555, no ANSI screen", false, true, true, false, false, true,
       "board/sagelet.cfg:4: error: ANSI screen path \""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir place;
    fs::permissions(place.path(), fs::perms::others_exec, fs::perm_options::add);
    std::string board = place / "board", www = place / "www", programs = place / "programs";
    for (const std::string& directory : {board, www, programs}) fs::create_directory(directory);
    std::string plain = row.plain_outside ? www + "/plain.asc" : "plain.asc";
    std::string ansi = row.ansi_outside ? www + "/ansi.ans" : "ansi.ans";
    write_file(board + "/sagelet.cfg", config("Board", plain, ansi));
    write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
    write_file(board + "/SGLT10-2.EXE", read_file(built_program(ansi_program)).value_or(""), true);
    // Finds a configured path as a run does: one that starts with '/' stands as it is, any other
    // is taken from the board directory. The test itself stands elsewhere, so it cannot use the
    // relative names directly.
    auto in_board = [&](const std::string& path) { return path.starts_with("/") ? path : board + "/" + path; };
    if (row.plain_there) write_file(in_board(plain), "old screen");
    if (row.ansi_there) write_file(in_board(ansi), "old screen");
    fs::copy_file(SGLT10_1_PATH, programs + "/SGLT10-1.EXE");
    // Hands over all that is below the temporary directory, but not that directory itself. nobody
    // then owns the board and www, so what stops the writing is the missing write right, not a
    // foreign owner.
    for (const auto& entry : fs::recursive_directory_iterator(place.path()))
      ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
    // Mode 0555. The owner's write right has to go too, because the user who runs the pair is the
    // owner of these directories.
    constexpr fs::perms closed = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    if (row.board_closed) fs::permissions(board, closed);
    if (row.screens_closed) fs::permissions(www, closed);

    RunResult result = run({SAGELET_TOOL, "check", "board"}, place.path());
    EXPECT_NE(("\n" + result.output).find("\n" + std::string(row.finding)), std::string::npos) << result.output;
    bool errors = result.output.find(": error: ") != std::string::npos;
    EXPECT_EQ(result.status, errors ? 1 : 0) << result.output;

    std::vector<std::string> pair = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env"};
    for (const std::string& setting : frozen_clock("00:06:00")) pair.push_back(setting);
    pair.push_back(programs + "/SGLT10-1.EXE");
    RunResult ran = run(pair, board);
    // A screen that is missing is read as "old screen", so it counts as not written, just like one
    // that still holds its old text. Only new text at both paths makes this true.
    bool both_written = read_file(in_board(plain)).value_or("old screen") != "old screen" &&
                        read_file(in_board(ansi)).value_or("old screen") != "old screen";
    // No error: the run ends 0 and writes both screens; an error: it does not.
    EXPECT_EQ(ran.status == 0 && both_written, !errors) << ran.status << ran.output << ran.errors;
  }
}

// The timer opens the screens' directories for writing: a screen in one
// of the system's is an error that names it, by any spelling or link.
TEST(SageletCheck, AScreenInADirectoryOfTheSystems) {
  Board board(example_board);
  fs::create_symlink("/etc", board / "conf");
  std::string ladder;
  // Adds one "../" for each step from the board directory up to the root. For a board at /tmp/x
  // that is "../../", and "etc/cron.d/x" after it means /etc/cron.d/x. One case adds two steps
  // more, which stay at the root, because the parent of / is / itself.
  for (std::string above = board.path(); above != "/"; above = fs::path(above).parent_path()) ladder += "../";
  struct Case {
    std::string path;
    std::string directory;
  };
  // Each case gives a path as the configuration spells it and the directory the finding must name.
  // The two differ for the ladder and for conf, a link to /etc: what counts is where the path
  // leads, not how it is written.
  const Case cases[] = {
      {"/etc/passwd", "/etc"},        {"/x.ans", "/"},
      {"/usr/bin/x.ans", "/usr/bin"}, {ladder + "etc/cron.d/x", "/etc/cron.d"},
      {ladder + "../../x.ans", "/"},  {"conf/x.ans", "/etc"},
      {"/var/lib/x.ans", "/var/lib"}, {"/var/lib/dpkg/x.ans", "/var/lib/dpkg"},
      {"/home/x.ans", "/home"},       {"/tmp/x.ans", "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    board.write("sagelet.cfg", config("Board", "plain.asc", c.path));
    RunResult result = check(board);
    // The whole report is compared, so the directory of the system's is the only finding. It is
    // given as an error whether or not the user running the tests could write there.
    EXPECT_EQ(result.output,
              "sagelet.cfg:4: error: ANSI screen path \"" + c.path + "\": it is written in \"" + c.directory +
                  "\", a directory of the system's, which the timer never opens for writing; name a directory "
                  "of the board's own\n1 error found.\n");
    EXPECT_EQ(result.status, 1);
  }
  // Below where everyone keeps their own, a directory is a board's.
  fs::create_directory(board / "screens");
  // The counterpart of the cases above: a screen named from the root in a directory of the board's
  // own gives no finding. The rule turns on which directory it is, not on the path being absolute.
  board.write("sagelet.cfg", config("Board", board / "screens/plain.asc", "ansi.ans"));
  EXPECT_EQ(check(board).output, "No problems found.\n");
}

}  // namespace

namespace {

// The report as lines, the count line left out.
std::vector<std::string> report_lines(const RunResult& result) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line counts once its line feed is found, so text after the last one would be left out. The
  // search is made in the loop's condition, which lets an empty output end the loop at once and
  // return no lines.
  for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(result.output.substr(start, end - start));
  // The last line is the count, or "No problems found." on a board without findings, so for such a
  // board the result is an empty list.
  if (!lines.empty()) lines.pop_back();
  return lines;
}

// Only the start of each finding, up to its first ':' after the severity.
std::vector<std::string> finding_heads(const RunResult& result) {
  std::vector<std::string> heads;
  for (const std::string& line : report_lines(result)) {
    // The place has a colon with no space after it, as in "sagelet.cfg:1:", so the first ": " ends
    // the place and the second ends the severity. The cut comes at the first ';', ':' or '(' of
    // the text: "sagelet.cfg:1: warning: UTF-8 text (..." becomes "sagelet.cfg:1: warning: UTF-8
    // text ", with its last space kept. The expected lists have that space too.
    std::size_t severity = line.find(": ") + 2;
    std::size_t rest = line.find(": ", severity) + 2;
    heads.push_back(line.substr(0, line.find_first_of(";:(", rest)));
  }
  return heads;
}

TEST(SageletCheck, ReportsEveryFaultOfABoardInOneRun) {
  Board board(example_board);
  board.write("sagelet.cfg", config("Caf\xC3\xA9\x1b[5m BBS", "plain.asc", "nowhere/ansi.ans"));
  // A lone LF inside a CR LF line stays in it: no line of its own.
  std::string tips;
  for (int i = 1; i <= 30; ++i) {
    tips += i == 5    ? std::string(80, 'w')
            : i == 7  ? std::string("Ring\x07 twice\tthen hang up")
            : i == 10 ? std::string("first\nsecond")
                      : "tip line " + std::to_string(i);
    tips += "\r\n";
  }
  board.write("sagelet.dat", tips);
  RunResult result = check(board);
  EXPECT_EQ(finding_heads(result), (std::vector<std::string>{
                                       "sagelet.cfg:1: warning: UTF-8 text ",
                                       "sagelet.cfg:1: warning: control byte \\x1B ",
                                       "sagelet.cfg:4: error: ANSI screen path \"nowhere/ansi.ans\"",
                                       "sagelet.dat:31: warning: the file ends after line 30",
                                       "sagelet.dat:5: warning: 80 bytes, 76 are shown",
                                       "sagelet.dat:7: warning: tab byte at byte 12",
                                       "sagelet.dat:7: warning: control byte \\x07 ",
                                       "sagelet.dat:10: warning: control byte \\x0A ",
                                   }))
      << result.output;
  EXPECT_TRUE(result.output.ends_with("\n1 error and 7 warnings found.\n")) << result.output;
  EXPECT_EQ(result.status, 1);
}

// Callers see a UTF-8 line as sagelet fix makes it: 78 bytes that become
// 70 fit.
TEST(SageletCheck, MeasuresUTF8LinesAsTheyAreOnceFixed) {
  Board board(example_board);
  // The line is 66 + 4 x 3 = 78 bytes as it stands, since a dash takes three bytes in UTF-8, and
  // 66 + 4 = 70 once converted. Measured before conversion it would be given a second warning, for
  // length.
  board.write("sagelet.dat", tips_with_line(3, std::string(66, 'y') + "\u2014\u2014\u2014\u2014"));
  // 40 + 3 + 3 + 3 = 49 bytes as it stands, more than the 46 that fit on the title line, but short
  // enough once each curly quote is one byte. Only the UTF-8 warning may appear.
  board.write("sagelet.cfg", config(std::string(40, 'N') + "\u201cAll\u201d", "plain.asc", "ansi.ans"));
  RunResult result = check(board);
  EXPECT_EQ(finding_heads(result),
            (std::vector<std::string>{"sagelet.cfg:1: warning: UTF-8 text ", "sagelet.dat:3: warning: UTF-8 text "}))
      << result.output;
}

// Many lines of one kind: the first three, then one line for the rest;
// --verbose shows each.
TEST(SageletCheck, SumsUpFindingsOfOneKind) {
  Board board(example_board);
  std::string tips;
  for (int i = 1; i <= 36; ++i)
    tips += (i <= 9 || i == 12 ? "Gr\u00fc\u00dfe " + std::to_string(i) : example_tip_line(i)) + "\r\n";
  board.write("sagelet.dat", tips);
  // A finding of the same kind in the other file. It is shown in full and takes none of the three
  // places of sagelet.dat, so findings are summed up for each file by itself.
  board.write("sagelet.cfg", config("Caf\u00e9", "plain.asc", "ansi.ans"));
  RunResult result = check(board);
  EXPECT_EQ(finding_heads(result), (std::vector<std::string>{
                                       "sagelet.cfg:1: warning: UTF-8 text ",
                                       "sagelet.dat:1: warning: UTF-8 text ",
                                       "sagelet.dat:2: warning: UTF-8 text ",
                                       "sagelet.dat:3: warning: UTF-8 text ",
                                       "sagelet.dat: warning: 7 more lines of UTF-8 text ",
                                   }))
      << result.output;
  // The count line still says 11, which is 1 for sagelet.cfg and 10 for sagelet.dat, although only
  // five lines stand above it: summing up shortens the report, not the count.
  EXPECT_TRUE(
      result.output.ends_with("\nsagelet.dat: warning: 7 more lines of UTF-8 text (lines 4 to 9, 12); "
                              "'sagelet check --verbose' shows each\n11 warnings found.\n"))
      << result.output;
  EXPECT_EQ(result.status, 0);
  RunResult verbose = run({SAGELET_TOOL, "check", "--verbose"}, board.path());
  EXPECT_EQ(report_lines(verbose).size(), 11u) << verbose.output;
  std::string last = report_lines(verbose).back();
  EXPECT_TRUE(verbose.output.ends_with("sagelet.dat:12: " + last.substr(16) + "\n11 warnings found.\n"))
      << verbose.output;
}

TEST(SageletCheck, NamesTheControlBytesCallersTerminalsActOn) {
  struct Control {
    const char* name;
    std::string board_name;  // or empty: the tip line
    std::string tip_line;
    std::string finding;
  };
  // The first row has two control bytes in one line, an ESC at byte 5 and a BEL at the end. They
  // give one finding, which names the first and counts the other as "and 1 more". The last row
  // holds a control byte that is shown by its number alone, without a name in brackets.
  const Control controls[] = {
      {"an ESC sequence in the name", "Evil\x1b]2;owned\x07", "",
       "sagelet.cfg:1: warning: control byte \\x1B (ESC) at byte 5 and 1 more: callers' terminals act on "
       "control bytes"},
      {"a BEL in a tip", "", "Ding\x07", "sagelet.dat:4: warning: control byte \\x07 (BEL) at byte 5: "},
      {"a DEL in a tip", "", "x\x7f", "sagelet.dat:4: warning: control byte \\x7F (DEL) at byte 2: "},
      {"another control in a tip", "", "a\x02", "sagelet.dat:4: warning: control byte \\x02 at byte 2: "},
  };
  for (const Control& control : controls) {
    SCOPED_TRACE(control.name);
    Board board(example_board);
    // Each row fills one of the two texts. An empty one leaves the sample's file in place, so the
    // finding can only come from the file that was changed.
    if (!control.board_name.empty()) board.write("sagelet.cfg", config(control.board_name, "plain.asc", "ansi.ans"));
    if (!control.tip_line.empty()) board.write("sagelet.dat", tips_with_line(4, control.tip_line));
    RunResult result = check(board);
    EXPECT_EQ(result.output.rfind(control.finding, 0), 0u) << result.output;
    EXPECT_EQ(result.status, 0);
  }
}

// A FIFO or a device would hold a run up, or feed it for ever; check reads
// none of them.
TEST(SageletCheck, InputsAndScreensThatAreNoRegularFiles) {
  struct Odd {
    const char* name;
    std::function<void(const Board&)> make;
    std::string finding;
  };
  // Removes the sample's file of that name, if there is one, and makes a FIFO in its place.
  // Removing a name that is not there, as with plain.asc, is no error. The rows below hold this
  // lambda by reference, so it has to outlive the table.
  auto fifo = [](const Board& b, const char* name) {
    fs::remove((b / name));
    ASSERT_EQ(::mkfifo((b / name).c_str(), 0644), 0);
  };
  const Odd odd[] = {
      {"sagelet.dat a FIFO", [&](const Board& b) { fifo(b, "sagelet.dat"); },
       "sagelet.dat: error: a FIFO: a run would wait for ever (the timer stops a run after a minute)"},
      {"sagelet.cfg a device",
       [](const Board& b) {
         fs::remove((b / "sagelet.cfg"));
         fs::create_symlink("/dev/zero", (b / "sagelet.cfg"));
       },
       "sagelet.cfg: error: a device: a run would read from it and may wait, or never end"},
      {"SGLT10-2.EXE a FIFO", [&](const Board& b) { fifo(b, "SGLT10-2.EXE"); },
       "SGLT10-2.EXE: error: is no program file but a FIFO: SGLT10-1 would wait at it when it hands over"},
      {"the plain screen a FIFO", [&](const Board& b) { fifo(b, "plain.asc"); },
       "sagelet.cfg:3: error: plain screen path \"plain.asc\": a FIFO: a run waits at it until something reads it"},
      {"the ANSI screen a device",
       [](const Board& b) { b.write("sagelet.cfg", config("Board", "plain.asc", "/dev/zero")); },
       "sagelet.cfg:4: warning: ANSI screen path \"/dev/zero\": a device: the screen goes to the device"},
  };
  for (const Odd& o : odd) {
    SCOPED_TRACE(o.name);
    Board board(example_board);
    o.make(board);
    RunResult result = check(board);
    EXPECT_EQ(result.output.rfind(o.finding, 0), 0u) << result.output;
    EXPECT_EQ(result.status, o.finding.find(": error: ") != std::string::npos ? 1 : 0);
  }
  // /dev/null is the one device in these tests that check accepts as a screen without a word;
  // /dev/zero in the table above gets a warning.
  Board quiet(example_board);
  quiet.write("sagelet.cfg", config("Board", "/dev/null", "ansi.ans"));
  EXPECT_EQ(check(quiet).output, "No problems found.\n");

  // Nor does it open them: a reader waiting at a FIFO screen sees no
  // writer come and go (the kernel reports POLLHUP only after one has).
  Board waited(example_board);
  fifo(waited, "plain.asc");
  // Without O_NONBLOCK this open would wait for a writer, and the test would hang here. With it
  // the reader is in place before check runs, so an open for writing by check would succeed and
  // leave its trace.
  int reader = ::open((waited / "plain.asc").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(check(waited).status, 1);
  pollfd watch{reader, POLLIN, 0};
  // A wait of 0 milliseconds returns at once with the number of descriptors that have something to
  // report. 0 means neither data nor POLLHUP, so no writer has been there since the reader opened
  // the FIFO.
  EXPECT_EQ(::poll(&watch, 1, 0), 0) << "revents " << watch.revents;
  ::close(reader);
}

// Who may not write a screen, and why: the file, the directory it would be
// made in, or one on the way that is closed, each with its owner and mode.
TEST(SageletCheck, NamesTheWriteRightMissing) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can be kept out of a directory that it made";
  TempDir place;
  fs::permissions(place.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms closed = fs::perms::owner_all;
  const fs::perms open =
      closed | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  // create_directory makes one level at a time, so "shut" has to stand before "shut/in". The files
  // are written next, and the modes are set last.
  for (const char* directory : {"kept", "shut", "shut/in"}) fs::create_directory(place / directory);
  write_file(place / "kept/screen.ans", "old");
  write_file(place / "open.ans", "old");
  // 0755 without the owner's write right is 0555, the r-xr-xr-x expected below. The screen inside
  // becomes 0444, and "shut" at 0700 keeps nobody out of all that lies under it.
  fs::permissions(place / "kept", open & ~fs::perms::owner_write);
  fs::permissions(place / "kept/screen.ans", read_only);
  fs::permissions(place / "shut", closed);
  std::string who = "nobody";
  std::string owner = "root:root";
  // A process that has given up root cannot take it back, so the questions are asked in a child,
  // which hands its answers back as text. The test itself stays root and can still clear away its
  // directories.
  std::string report = run_in_child([&] {
    // The group has to change first: once setuid has given up root, the process may no longer
    // change its group to this one. If either call fails, a text with no line feed comes back, and
    // the count of lines below catches it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("no nobody");
    std::string out;
    for (const char* path : {"kept/screen.ans", "kept/new.ans", "shut/in/new.ans"})
      out += missing_write_right(who, place / path) + "\n";
    return out;
  });
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(report.substr(start, end - start));
  ASSERT_EQ(lines.size(), 3u) << report;
  // Checks one answer at both ends: who lacks which right on which path, and the mode that
  // withholds it. The owner stands between the two and is looked for separately.
  auto says = [&](std::size_t n, const std::string& start, const std::string& mode) {
    EXPECT_EQ(lines[n].rfind(who + start, 0), 0u) << lines[n];
    EXPECT_TRUE(lines[n].ends_with(", mode " + mode + ")")) << lines[n];
    if (!owner.empty()) {
      EXPECT_NE(lines[n].find("(owner " + owner + ","), std::string::npos) << lines[n];
    }
  };
  // The answers go from the file outwards. A screen that exists is named itself, one still to be
  // made is answered with its directory, and below "shut" the closed directory on the way is
  // named, not "shut/in", which nobody cannot even reach.
  says(0, " may not write \"" + place / "kept/screen.ans" + "\"", "r--r--r--");
  says(1, " may not make files in \"" + place / "kept" + "\"", "r-xr-xr-x");
  says(2, " may not pass through \"" + place / "shut" + "\"", "rwx------");
}

// Root's check speaks for the pair as the timer runs it, as the board's
// owner: the recommended setup, a board its sysop user owns, is clean, and
// a warning says whom the pair runs as.
TEST(SageletCheck, AsRootWarnsOfFilesAnotherUserMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a check run as root warns of this";
  struct Setup {
    const char* name;
    std::function<void(const Board&)> make;
    std::vector<std::string> words;  // after "check"
    std::vector<std::string> said;   // each somewhere in what it says
    int status;
  };
  auto give = [](const std::string& path) { ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path; };
  // Only the directory goes to nobody; sagelet.dat stays root's and becomes writable by others. No
  // single user can then be picked as the one who may change the board, so check ends with status
  // 2 until --user settles it.
  auto any_may_write = [&](const Board& b) {
    give(b.path());
    fs::permissions(b / "sagelet.dat", fs::perms::others_write, fs::perm_options::add);
  };
  const std::string any_user =
      "sagelet.dat: warning: it may be written by any user (it is writable by others), who could then run code as "
      "nobody, the board's owner, as whom the timer runs the pair; let only nobody write it (chown, chmod go-w)";
  // The rows differ in who may change what check reads. One user besides root: check works with
  // that user's rights. Every user: it asks for a name. With --user nobody it goes on, and the
  // writable file is a warning, so the status is 0. In the last row the chosen user cannot enter
  // the directory and the check ends with 1.
  const Setup setups[] = {
      {"a board its user owns",
       [&](const Board& b) {
         for (const char* name : {".", "sagelet.cfg", "sagelet.dat"}) give(b / name);
       },
       {},
       {"No problems found."},
       0},
      // Any user may steer what root's work reads: root takes no one's rights on a guess.
      {"a board its user owns with a file any user may write",
       any_may_write,
       {},
       {"sagelet.dat' (owner root, group root, mode 0",
        ") may be changed by every user: root works there only with "
        "the rights of one user; name that user with --user NAME"},
       2},
      {"the same with the user named", any_may_write, {"--user", "nobody"}, {any_user}, 0},
      // The one user who may change it is whose rights the check works with: here, rights that cannot even
      // enter root's directory.
      {"root's board with a file of another user's",
       [&](const Board& b) { give(b / "sagelet.dat"); },
       {},
       {"sagelet: nobody cannot enter the board directory: Permission denied"},
       1},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.name);
    Board board(example_board);
    setup.make(board);
    std::vector<std::string> words = {SAGELET_TOOL, "check"};
    words.insert(words.end(), setup.words.begin(), setup.words.end());
    RunResult result = run(words, board.path());
    EXPECT_EQ(result.status, setup.status) << result.output << result.errors;
    // Refusals and findings may come out on different streams, so the two are joined and each
    // expected text may be in either.
    for (const std::string& said : setup.said)
      EXPECT_NE((result.output + result.errors).find(said), std::string::npos) << said << "\n---\n"
                                                                               << result.output << result.errors;
  }
}

// A run stopped outright leaves the screen it was writing under a hidden
// name beside the real one: where the screen's links lead, for either screen.
TEST(SageletCheck, WarnsOfTheHiddenScreensOfKilledRuns) {
  Board board(example_board);
  fs::create_directory(board / "screens");
  board.write("sagelet.cfg", config("Board", "plain.asc", "ansi.ans"));
  // The link leads to a file that is not there yet. The leftovers of this screen are still looked
  // for in the directory it leads to, under the name shown.ans, and not beside the link.
  fs::create_symlink("screens/shown.ans", board / "ansi.ans");
  // Three of the five are leftovers. ".ansi.ans.Ab12Cd" stands beside the link, where a run does
  // not put its hidden file, and the last name has five characters at its end in place of six. The
  // expected list has .000000 before .Ab12Cd although it is written second, so the report does not
  // follow the order of creation.
  for (const char* name : {".plain.asc.Ab12Cd", ".plain.asc.000000", "screens/.shown.ans.zZ9yX8", ".ansi.ans.Ab12Cd",
                           "screens/.shown.ans.zZ9yX"})
    board.write(name, "half a screen");
  RunResult result = check(board);
  EXPECT_EQ(report_lines(result),
            (std::vector<std::string>{
                ".plain.asc.000000: warning: left by a run that was stopped outright; remove it",
                ".plain.asc.Ab12Cd: warning: left by a run that was stopped outright; remove it",
                "screens/.shown.ans.zZ9yX8: warning: left by a run that was stopped outright; remove it",
            }))
      << result.output;
  EXPECT_TRUE(result.output.ends_with("\n3 warnings found.\n")) << result.output;
  EXPECT_EQ(result.status, 0);
  // Beside a screen named from /, named so whatever the board's directory.
  Board absolute(example_board);
  TempDir screens;
  absolute.write("sagelet.cfg", config("Board", screens / "plain.asc", "ansi.ans"));
  write_file(screens / ".plain.asc.Ab12Cd", "half a screen");
  // The board is given as an argument here, which puts its directory before the board's own files.
  // The leftover is named by the screen's own directory, without the board's in front.
  RunResult named = run({SAGELET_TOOL, "check", absolute.path()});
  EXPECT_EQ(report_lines(named),
            std::vector<std::string>{screens / ".plain.asc.Ab12Cd" +
                                     ": warning: left by a run that was stopped outright; remove it"})
      << named.output;

  // A name too long to take the dot and the six characters whole is cut.
  Board long_name(example_board);
  // A file name on Linux may have 255 bytes. The hidden name needs 1 for the first dot and 7 for
  // the second dot and the six characters, which leaves 255 - 8 = 247 of the 250 bytes.
  std::string name(250, 'p');
  long_name.write("sagelet.cfg", config("Board", name, "ansi.ans"));
  // (Built by append: GCC 12 warns of "." + a long string.)
  auto hidden = [&name](std::size_t kept) { return std::string(".").append(name, 0, kept).append(".Ab12Cd"); };
  long_name.write(hidden(247), "half a screen");
  // One byte less of the screen's name is not the cut a run makes, so this file belongs to no
  // screen and must not be reported.
  long_name.write(hidden(246), "no screen's");
  EXPECT_EQ(report_lines(check(long_name)),
            std::vector<std::string>{hidden(247) + ": warning: left by a run that was stopped outright; remove it"});
}

// A board's owner chooses its file names; root's terminal must not act on
// bytes of them (C1 controls: CSI, OSC, ST), wherever a report line names them.
TEST(SageletCheck, ShowsFileNamesWithoutTheControlsInThem) {
  Board board(example_board);
  // In UTF-8 a C1 control is two bytes, C2 and then the control's own number, so a test of single
  // bytes below 0x20 would miss it. The literal is split before the '2', which would otherwise be
  // read as part of the \x escape. Unlike a name with ESC, further down, this one may be a
  // screen's: the only finding is the leftover.
  const std::string screen =
      "p\xC2\x9B"
      "2J\xC2\x9D;x\xC2\x9C.txt";
  board.write("sagelet.cfg", config("Board", screen, "ansi.ans"));
  board.write("." + screen + ".abc123", "half a screen");
  // What the report must print: each byte of a control as \x and two digits, the rest of the name
  // unchanged.
  const std::string shown = "p\\xC2\\x9B2J\\xC2\\x9D;x\\xC2\\x9C.txt";
  EXPECT_EQ(
      report_lines(check(board)),
      std::vector<std::string>{"." + shown + ".abc123: warning: left by a run that was stopped outright; remove it"});

  // The board directory as the sysop names it starts every line.
  TempDir above;
  const std::string linked = above / ("b\xC2\x9B"
                                      "2J\x1B]0;x\x07");
  // A link gives the board a second name, so the directory name can carry the controls while the
  // board itself keeps its plain one. The ESC and the BEL in it must be shown as bytes as well.
  fs::create_directory_symlink(board.path(), linked);
  RunResult named = run({SAGELET_TOOL, "check", linked});
  EXPECT_EQ(report_lines(named),
            std::vector<std::string>{above / "b\\xC2\\x9B2J\\x1B]0;x\\x07/." + shown +
                                     ".abc123: warning: left by a run that was stopped outright; remove it"})
      << named.output;

  // A name no file can have is never written, hidden or not.
  Board bad(example_board);
  // ESC makes this a name the programs refuse with 64, so no run could have left a hidden file for
  // it. The one beside it must go unmentioned, and the refusal is the only finding.
  bad.write("sagelet.cfg", config("Board", "p\x1B[2J.txt", "ansi.ans"));
  bad.write(".p\x1B[2J.txt.abc123", "not the programs'");
  RunResult refused = check(bad);
  EXPECT_EQ(report_lines(refused),
            std::vector<std::string>{"sagelet.cfg:3: error: plain screen path \"p\\x1B[2J.txt\": not a name a file "
                                     "can have; SGLT10-1 meets 64 \"Bad file name\" and ends without a word: "
                                     "neither screen is written"})
      << refused.output;
}

// A stray SGLT10-1.EXE that is SGLT10-2 leaves the right SGLT10-2.EXE
// beside it right: the timer runs the installed SGLT10-1.EXE.
TEST(SageletCheck, AStraySGLT10_1ThatIsSGLT10_2) {
  struct Stray {
    const char* name;
    std::function<void(const Board&)> make;
    std::string finding;
  };
  const std::string outcome =
      " beside it: the timer runs the installed SGLT10-1.EXE, not this one; run by hand it is SGLT10-2 and "
      "writes the ANSI screen only, no plain screen; remove it (rm SGLT10-1.EXE)";
  // Three ways to the same fault. Equal bytes in two files are called "a copy"; one file under two
  // names is called "the same file". In the third row neither link points at the other, but both
  // lead to the installed SGLT10-2.EXE, so that counts as the same file too.
  const Stray strays[] = {
      {"a copy", [](const Board& b) { fs::copy_file(b / "SGLT10-2.EXE", b / "SGLT10-1.EXE"); },
       "SGLT10-1.EXE: warning: is a copy of SGLT10-2.EXE" + outcome},
      {"a link", [](const Board& b) { fs::create_symlink("SGLT10-2.EXE", b / "SGLT10-1.EXE"); },
       "SGLT10-1.EXE: warning: is the same file as SGLT10-2.EXE" + outcome},
      {"a link to the installed SGLT10-2.EXE, as SGLT10-2.EXE is",
       [](const Board& b) {
         fs::remove(b / "SGLT10-2.EXE");
         fs::create_symlink(SGLT10_2_PATH, b / "SGLT10-2.EXE");
         fs::create_symlink(SGLT10_2_PATH, b / "SGLT10-1.EXE");
       },
       "SGLT10-1.EXE: warning: is the same file as SGLT10-2.EXE" + outcome},
  };
  for (const Stray& stray : strays) {
    SCOPED_TRACE(stray.name);
    Board board(example_board);
    stray.make(board);
    RunResult result = check(board);
    // Exactly one finding: SGLT10-2.EXE beside the stray is in order and must not be blamed for
    // being equal to it.
    EXPECT_EQ(report_lines(result), std::vector<std::string>{stray.finding}) << result.output;
    EXPECT_EQ(result.status, 0);
    // Shows what the finding says of a run by hand: it ends with 0 and writes the ANSI screen, and
    // no plain one appears.
    RunResult by_hand = run({(board / "SGLT10-1.EXE")}, board.path(), frozen_clock("00:06:00"));
    EXPECT_EQ(by_hand.status, 0) << by_hand.output;
    EXPECT_FALSE(fs::exists(board / "plain.asc"));
    EXPECT_TRUE(fs::is_regular_file(board / "ansi.ans"));
  }
}

// An installed SGLT10-2.EXE that is a copy of SGLT10-1 (an install gone
// wrong) is no reference for SGLT10-2: the board linked to it is reported.
TEST(SageletCheck, AnInstalledSGLT10_2ThatIsSGLT10_1) {
  Board board(example_board);
  TempDir installed;
  // sagelet is copied along with the programs because it takes the ones beside it as its
  // reference. Run from here, it sees an SGLT10-1.EXE and an SGLT10-2.EXE with the same bytes.
  fs::copy_file(SAGELET_TOOL, installed / "sagelet");
  fs::copy_file(SGLT10_1_PATH, installed / "SGLT10-1.EXE");
  fs::copy_file(SGLT10_1_PATH, installed / "SGLT10-2.EXE");
  fs::remove(board / "SGLT10-2.EXE");
  fs::create_symlink(installed / "SGLT10-2.EXE", board / "SGLT10-2.EXE");
  // PATH is cut down to the system's directories, so an SGLT10-1.EXE elsewhere on the tester's own
  // PATH cannot be the one compared with.
  RunResult result = run({installed / "sagelet", "check"}, board.path(), {"PATH=/usr/bin:/bin"});
  // The board's link leads to the installed SGLT10-2.EXE, another file than SGLT10-1.EXE but with
  // equal bytes, so the finding says "a copy of" and names the installed SGLT10-1.EXE.
  EXPECT_EQ(result.output.rfind("SGLT10-2.EXE: error: is a copy of \"" + installed / "SGLT10-1.EXE" +
                                    "\": SGLT10-1 would hand over to itself",
                                0),
            0u)
      << result.output;
  EXPECT_EQ(result.status, 1);
}

// The pair of a board may be the SGLT10-1.EXE found first on PATH.
TEST(SageletCheck, SGLT10_2ThatIsTheFirstProgramOnPath) {
  Board board(example_board);
  TempDir installed;
  // Another SGLT10-1.EXE than the one beside sagelet, of other bytes.
  write_file(installed / "SGLT10-1.EXE", "#!/bin/sh\n# installed by the sysop's own hand\n", true);
  fs::remove(board / "SGLT10-2.EXE");
  fs::create_symlink(installed / "SGLT10-1.EXE", board / "SGLT10-2.EXE");
  const char* path = std::getenv("PATH");
  // The directory is put before the rest of PATH, so its SGLT10-1.EXE is found first. The script
  // differs in bytes from the SGLT10-1.EXE beside sagelet, so only the search along PATH can find
  // the match.
  RunResult result =
      run({SAGELET_TOOL, "check"}, board.path(), {"PATH=" + installed.path() + ":" + (path ? path : "/usr/bin")});
  EXPECT_EQ(result.output.rfind("SGLT10-2.EXE: error: is the same file as \"" + installed / "SGLT10-1.EXE" +
                                    "\": SGLT10-1 would hand over to itself",
                                0),
            0u)
      << result.output;
  EXPECT_EQ(result.status, 1);
  // Not on PATH, a copy elsewhere is no business of the board's.
  EXPECT_EQ(check(board).output, "No problems found.\n");
}

// The text between after and before in a report's output: a command it
// offers.
std::string offered(const std::string& output, const std::string& after, const std::string& before) {
  // Returns what stands between the first after and the next before. With no after the result is
  // empty, and the comparison that follows fails. With no before the length is very large, and
  // substr then gives the rest of the text.
  std::size_t start = output.find(after);
  if (start == std::string::npos) return "";
  start += after.size();
  return output.substr(start, output.find(before, start) - start);
}

// The words a shell makes of a command line, one to a line.
std::string words_of(const std::string& line, const std::string& directory) {
  // The line is not run as a command: it becomes the arguments of printf, which prints one to a
  // line. Quoting that fails shows as a word split in two or as something the shell has expanded.
  return run({"sh", "-c", "printf '%s\\n' " + line}, directory).output;
}

// What check and init offer to paste, pasted into sh as printed, does what
// it says, whatever the board's directory is called.
TEST(SageletCheck, CommandsItOffersRunAsPrinted) {
  // Each name breaks a different kind of careless quoting: a space with bytes outside ASCII, a
  // single quote, a percent sign with double quotes, a leading dash that reads as an option, and
  // the characters a shell expands or takes as escapes.
  const std::string names[] = {"Caf\u00e9 Board-2", "it's here", "100% \"tips\"", "-dashed", "$HOME `x` \\ ~"};
  // init as nobody copies the sample: the install stands where nobody can reach.
  ReachableInstall install;
  std::string path = "PATH=" + install.programs + ":" + std::getenv("PATH");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempDir place(Reach::every_user);
    fs::permissions(place.path(), fs::perms::others_exec, fs::perm_options::add);
    // A name that starts with a dash is given to sagelet as "./-dashed", and the commands it
    // offers must keep that form, or cp and sagelet would take the name for an option.
    std::string named = name.starts_with('-') ? "./" + name : name;
    // A board that lost its tips but keeps the old ones, and has no SGLT10-2.EXE.
    fs::create_directory(place / name);
    write_file(place / name + "/sagelet.cfg", example_file("sagelet.cfg"));
    write_file(place / name + "/sagelet.dat~", example_file("sagelet.dat"));
    RunResult lost = run({SAGELET_TOOL, "check", named}, place.path());
    std::string put_back = offered(lost.output, "put it back with: ", " (or ");
    // The offered command must come apart into cp, -p, the backup and the lost file, with the
    // board's name whole in both paths.
    EXPECT_EQ(words_of(put_back, place.path()), "cp\n-p\n" + named + "/sagelet.dat~\n" + named + "/sagelet.dat\n")
        << lost.output;
    EXPECT_EQ(words_of(offered(lost.output, "(or sagelet init ", " copies"), place.path()), named + "/\n")
        << lost.output;
    // The command is now run for real, from the directory check ran in, since its paths are
    // relative to that. The tips have to be back before the next check, whose offer is about the
    // missing SGLT10-2.EXE.
    ASSERT_EQ(run({"sh", "-c", put_back}, place.path()).status, 0) << put_back;
    EXPECT_EQ(read_file(place / name + "/sagelet.dat"), example_file("sagelet.dat"));
    // The link's command is for the board directory, as its "." says.
    std::string link = offered(run({SAGELET_TOOL, "check", named}, place.path()).output, "e.g.: ", "\n");
    ASSERT_EQ(run({"sh", "-c", link}, place / name).status, 0) << link;
    RunResult mended = run({SAGELET_TOOL, "check", named}, place.path());
    EXPECT_EQ(mended.status, 0) << mended.output;

    // A directory of no board: one finding, and init as offered makes one.
    std::string empty = place / ("empty " + name);
    fs::create_directory(empty);
    // As root the directory is given to nobody, so that init has a user to work as. This is why
    // the install must stand where that user can reach it.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(empty.c_str(), 65534, 65534), 0);
    }
    std::string empty_named = name.starts_with('-') ? "./empty " + name : "empty " + name;
    RunResult none = run({SAGELET_TOOL, "check", empty_named}, place.path());
    EXPECT_EQ(report_lines(none).size(), 1u) << none.output;
    EXPECT_EQ(none.status, 1);
    std::string init = offered(none.output, "make one here with: ", "\n");
    EXPECT_EQ(words_of(init, place.path()), "sagelet\ninit\n" + empty_named + "/\n") << none.output;
    // The offered line starts with the bare word sagelet, so the shell has to find it on PATH,
    // where the reachable install comes first.
    RunResult made = run({"sh", "-c", init}, place.path(), {path});
    EXPECT_EQ(made.status, 0) << made.output << made.errors;
    std::string enable = offered(made.output, "To run it every quarter hour: ", "\n");
    // The offer to enable starts with sudo only when init was not run by root, so the expected
    // words depend on who runs the tests.
    std::string sudo = ::geteuid() == 0 ? "" : "sudo\n";
    EXPECT_EQ(words_of(enable, place.path()), sudo + "sagelet\nenable\n" + empty_named + "/\n") << made.output;
  }
}

// A finding on sagelet.dat reduced to its place and kind, and the number
// it gives: "5 tab 3" for a tab at byte 3 of line 5.
std::string finding_key(const std::string& line) {
  // "sagelet.dat:5: ..." or, for the whole file, "sagelet.dat: ...".
  std::string place = line[12] == ' ' ? "" : line.substr(12, line.find(':', 12) - 12);
  // Gives the number that follows a text. atol stops at the first character that is no digit, so
  // "81 bytes, 76 are shown" after "warning: " gives 81. A text that is missing gives "?", which
  // no expected key holds.
  auto number_after = [&](const std::string& text) {
    std::size_t at = line.find(text);
    return at == std::string::npos ? std::string("?") : std::to_string(std::atol(line.c_str() + at + text.size()));
  };
  if (line.find("tab byte at byte ") != std::string::npos) return place + " tab " + number_after("tab byte at byte ");
  if (line.find("control byte ") != std::string::npos) return place + " control " + number_after(" at byte ");
  if (line.find(", 76 are shown") != std::string::npos) return place + " long " + number_after("warning: ");
  if (line.find("the file ends after line") != std::string::npos) return place + " short";
  if (line.find("are never shown") != std::string::npos) return place + " never " + number_after(" to ");
  if (line.find("a 0x1A byte") != std::string::npos) return place + " mark";
  if (line.find("lines end with LF alone") != std::string::npos) return place + " lf";
  if (line.find("holds no data") != std::string::npos) return place + " empty";
  // A finding of a kind not listed above keeps its whole text. It then equals no expected key, so
  // a kind this test does not know fails it instead of slipping by.
  return place + " " + line;
}

// The findings the programs' own reading of the bytes calls for, found
// with the reference reader on the whole text.
std::vector<std::string> expected_keys(const std::string& bytes) {
  testsupport::ReferenceReader reader(bytes);
  std::vector<std::string> lines;
  while (!reader.at_end()) lines.push_back(reader.read_line());
  std::vector<std::string> keys;
  // A file that gives no line has one finding and nothing else is looked for. The key starts with
  // a space because finding_key puts an empty place before the kind.
  if (lines.empty()) return {" empty"};
  // Counts the LFs that stayed inside the first 36 lines as the programs read them, and remembers
  // the first line that has one. In text with CR LF ends there are none.
  std::size_t feeds = 0, first_feed = 0;
  for (std::size_t i = 0; i < lines.size() && i < 36; ++i) {
    auto in_line = static_cast<std::size_t>(std::count(lines[i].begin(), lines[i].end(), '\n'));
    if (in_line && !feeds) first_feed = i + 1;
    feeds += in_line;
  }
  // LF line ends are blamed when they account for all the lines that are missing. 36 lines with LF
  // alone are read as one line with 36 LFs in it, and 36 is at least 36 - 1 = 35. Thirty good
  // lines with one LF inside miss 6, so that LF is only a control byte. The first condition keeps
  // the unsigned subtraction from going below zero.
  if (lines.size() < 36 && feeds >= 36 - lines.size()) keys.push_back(std::to_string(first_feed) + " lf");
  std::size_t mark = bytes.find('\x1a');
  // A mark counts only when something other than another mark comes after it, as on the boards
  // with nothing wrong that end in marks.
  if (mark != std::string::npos && bytes.find_first_not_of('\x1a', mark) != std::string::npos) {
    // The mark's line is the one a byte in its place would be on.
    std::string marked = bytes.substr(0, mark) + "x";
    testsupport::ReferenceReader up_to(marked);
    std::size_t line = 0;
    while (!up_to.at_end()) {
      up_to.read_line();
      ++line;
    }
    if (line <= 36) keys.push_back(std::to_string(line) + " mark");
  }
  // The place is the first line missing: 30 lines give "31 short". The length finding has only one
  // of its two forms, and a file of exactly 36 lines has neither.
  if (lines.size() < 36) keys.push_back(std::to_string(lines.size() + 1) + " short");
  if (lines.size() > 36) keys.push_back("37 never " + std::to_string(lines.size()));
  for (std::size_t i = 0; i < lines.size() && i < 36; ++i) {
    const std::string& line = lines[i];
    std::string n = std::to_string(i + 1);
    if (line.size() > 76) keys.push_back(n + " long " + std::to_string(line.size()));
    if (std::size_t tab = line.find('\t'); tab != std::string::npos)
      keys.push_back(n + " tab " + std::to_string(tab + 1));
    for (std::size_t k = 0; k < line.size(); ++k) {
      // The cast is needed where char is signed: a CP437 letter such as 0x82 would be negative
      // there, less than 0x20, and be taken for a control byte. The tab is left out because it has
      // a key of its own.
      auto byte = static_cast<unsigned char>(line[k]);
      if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
        keys.push_back(n + " control " + std::to_string(k + 1));
        // Only the first control byte of a line gets a key, since check gives one finding a line
        // for them and counts the rest in its text.
        break;
      }
    }
  }
  // The keys are gathered in another order than the report's, so both lists are sorted before they
  // are compared. The order itself is held by the tests that compare whole reports.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// check numbers and counts the lines of sagelet.dat as the programs read
// them, on any bytes: held to the reference reader over random files made
// of what trips a reader (CR, LF, NUL, 0x1A, tabs, long runs).
TEST(SageletCheck, NumbersTheLinesAsTheProgramsReadThem) {
  const std::string pieces[] = {"tip",
                                "\r\n",
                                "\r",
                                "\n",
                                std::string(1, '\0'),
                                "\t",
                                "\x1a",
                                std::string(80, 'w'),
                                "\x07",
                                "\r\n\r\n",
                                "\n\n",
                                "a line of text\r\n"};
  // A fixed seed makes the same 150 files in each run, so a failure can be repeated. The numbers
  // are used directly with %, because the standard fixes what mt19937 yields but leaves the
  // distributions to the library.
  std::mt19937 random(20270102);
  Board board(example_board);
  for (int round = 0; round < 150; ++round) {
    std::string bytes;
    // Between 0 and 79 pieces, so an empty file can come up, as can files with more than the 36
    // lines that are shown.
    std::size_t count = random() % 80;
    for (std::size_t k = 0; k < count; ++k) bytes += pieces[random() % std::size(pieces)];
    board.write("sagelet.dat", bytes);
    // --verbose is needed here: without it the findings of one kind past the third would be folded
    // into one line, and their keys would be missing.
    RunResult result = run({SAGELET_TOOL, "check", "--verbose"}, board.path());
    std::vector<std::string> keys;
    for (const std::string& line : report_lines(result)) {
      // Only lines about sagelet.dat are compared; the other files are the sample's and do not
      // change between rounds.
      if (line.starts_with("sagelet.dat")) keys.push_back(finding_key(line));
    }
    std::sort(keys.begin(), keys.end());
    // Stops at the first file that differs and prints its bytes in readable form, NULs and control
    // bytes included, so the case can be made into a test of its own.
    ASSERT_EQ(keys, expected_keys(bytes)) << testing::PrintToString(bytes) << "\n" << result.output;
  }
}

// Every word a message offers comes back whole through sh, unit names with
// systemd's backslashes included; plain words stand as they are.
TEST(SageletCheck, ShellWordsComeBackWholeThroughSh) {
  // The words are a unit name with backslashes in it, a path with a quote, one with double quotes,
  // a row of characters the shell acts on, and a leading tilde, which unquoted could turn into a
  // user's home directory.
  const std::string words[] = {"sagelet@srv-bbs-Caf\u00e9\\x20Board\\x2d2.timer", "/srv/bbs/it's", "100% \"sure\"",
                               "$HOME `id` \\ ; & | < > ( ) * ? [ ] # ~", "~bbs"};
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    EXPECT_EQ(run({"sh", "-c", "printf '%s\\n' " + shell_word(word)}).output, word + "\n") << shell_word(word);
  }
  // Quotes are put only where they are needed: a plain unit name stands as it is. The two lines
  // after it pin the paths: a leading dash gets "./" in front, and a tilde at the end, as in a
  // backup's name, needs no quotes.
  EXPECT_EQ(shell_word("sagelet@srv-bbs-tips.timer"), "sagelet@srv-bbs-tips.timer");
  EXPECT_EQ(shell_path("-board/"), "./-board/");
  EXPECT_EQ(shell_path("sagelet.dat~"), "sagelet.dat~");
}

// A directory that holds no board gets one finding, not those of each
// missing file; one of the system's is offered no init there.
TEST(SageletCheck, ADirectoryOfNoBoardHasOneFinding) {
  // Only reads, so it can be pointed at the real /etc. That directory holds neither of the board's
  // files, and as one of the system's it is offered "sagelet init DIR", with the place left for
  // the sysop to choose, in place of init right there.
  RunResult etc = run({SAGELET_TOOL, "check", "/etc"});
  EXPECT_EQ(etc.output,
            "/etc: error: holds no board: no sagelet.cfg, no sagelet.dat; it is a directory of the system's, where no "
            "board may stand: make one in a directory of its own with: sagelet init DIR\n1 error found.\n");
  EXPECT_EQ(etc.status, 1);
  TempDir empty;
  // With no DIR given the report calls the directory ".", and the command it offers ends in the
  // same ".", to be run from where the sysop stands.
  RunResult here = run({SAGELET_TOOL, "check"}, empty.path());
  EXPECT_EQ(here.output,
            ".: error: holds no board: no sagelet.cfg, no sagelet.dat; make one here with: sagelet init "
            ".\n1 error found.\n");
  // A backup left is a board that lost its file: named for each file.
  write_file(empty / "sagelet.cfg~", example_file("sagelet.cfg"));
  RunResult lost = run({SAGELET_TOOL, "check"}, empty.path());
  EXPECT_NE(lost.output.find("sagelet.cfg: error: missing; "), std::string::npos) << lost.output;
  EXPECT_NE(lost.output.find("put it back with: cp -p sagelet.cfg~ sagelet.cfg (or sagelet init copies"),
            std::string::npos)
      << lost.output;
  EXPECT_NE(lost.output.find("sagelet.dat: error: missing; "), std::string::npos) << lost.output;
}

}  // namespace

}  // namespace sagelet
