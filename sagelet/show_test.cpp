// sagelet show: the screens as a run writes them, for a UTF-8 terminal.
#include "sagelet/show.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <set>

#include "sagelet/code_page.h"
#include "sagelet/terminal_safe.h"
#include "sagelet/usage_error.h"
#include "testsupport/board.h"
#include "testsupport/frozen_clock.h"
#include "testsupport/screen.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "testsupport/tmux_terminal.h"
#ifdef SAGELET_PNG
#include "sagelet/png_render.h"
#endif

namespace sagelet {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

// The line is 77 columns wide but 231 bytes long, since each character takes three bytes in UTF-8.
// The comparisons below are made on bytes, so this string cannot be padded or cut with resize as
// the ASCII lines are.
const std::string rule = [] {
  std::string line;
  for (int i = 0; i < 77; ++i) line += "\xE2\x95\x90";  // U+2550, byte 205 of code page 437
  return line;
}();
const std::string credit = " Sagelet  (V 1.0)               By:  Pelmorandix              (555) 014-1993";
const std::string title = "The Quiet Harbour BBS";

// Pads the line with spaces to 76 bytes, and would cut a longer one. With the space the screens
// put before it, a tip line fills the 77 columns of the rule. Bytes equal columns only while the
// example tips are ASCII.
std::string tip_line(int n) {
  std::string line = example_tip_line(n);
  line.resize(76, ' ');
  return line;
}

// Runs the built tool as a process of its own, so output, error text and exit status are those a
// user gets. The board directory goes last, after the options. The environment is how a test
// passes in a frozen clock; without one the tool reads the real time.
RunResult show(const std::vector<std::string>& options, const Board& board,
               const std::vector<std::string>& environment = {}) {
  std::vector<std::string> words = {SAGELET_TOOL, "show"};
  words.insert(words.end(), options.begin(), options.end());
  words.push_back(board.path());
  return run(words, ".", environment);
}

TEST(SageletShow, WorkedExamplePlainScreenByteForByte) {
  Board board(example_board);
  RunResult result = show({"--at", "00:06", "--plain"}, board);
  // Seven empty rows put the title on row 8, the same row the ANSI screen reaches with a cursor
  // sequence.
  std::string expected = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
  expected += " " + title + "  Presents: BBS Tips and Advice!\r\n";
  expected += rule + "\r\n";
  expected += "\r\n";
  expected += " " + tip_line(1) + "\r\n";
  expected += " " + tip_line(2) + "\r\n";
  expected += " " + tip_line(3) + "\r\n";
  expected += rule + "\r\n";
  // Only the plain screen pads the credit. The 22 spaces carry it past column 80, so on an
  // 80-column terminal it wraps and @MORE@ lands on row 18, where the ANSI screen places it too.
  expected += credit + std::string(22, ' ') + "\r\n";
  expected += "\r\n";
  expected += "@MORE@\r\n";
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.status, 0);
}

TEST(SageletShow, WorkedExampleAnsiScreenByteForByte) {
  Board board(example_board);
  RunResult result = show({"--at", "00:06", "--ansi"}, board);
  // ESC[2J clears the screen without moving the cursor. The empty lines after it do not decide
  // where the text goes: each later part names its own row with ESC[nH.
  std::string expected = "\x1b[40m\x1b[2J\x1b[1C\r\n";
  expected += "\r\n\r\n\r\n\r\n\r\n\r\n";
  expected += "\x1b[8H\x1b[0;1;33m " + title + "\x1b[0;1;37m  Presents: BBS Tips and Advice!\r\n";
  expected += "\x1b[9H\x1b[1;34m" + rule + "\r\n";
  expected += "\r\n";
  expected += "\x1b[11H\x1b[0;36m " + tip_line(1) + "\r\n";
  expected += "\x1b[12H\x1b[0;36m " + tip_line(2) + "\r\n";
  // The third tip line has neither a colour nor a leading space of its own. It keeps the 0;36 set
  // for row 12 and starts in column 1, which a tidy loop over the three lines would get wrong.
  expected += "\x1b[13H" + tip_line(3) + "\r\n";
  expected += "\r\n";
  expected += "\x1b[14H\x1b[1;34m" + rule + "\r\n";
  expected += "\x1b[15H\x1b[0;37m" + credit + "\r\n";
  expected += "\r\n\r\n";
  expected += "\x1b[18H\x1b[1;37m@MORE@\r\n";
  EXPECT_EQ(result.output, expected);
  EXPECT_EQ(result.status, 0);
  // The ANSI screen is the default.
  EXPECT_EQ(show({"--at", "00:06"}, board).output, expected);
}

TEST(SageletShow, ConvertsCodePage437AndShowsControlBytes) {
  Board board(example_board);
  // The four lines are the title, a one-letter setting and the names of the plain and the ANSI
  // screen. The title mixes an accented letter, signs, block characters, a blink sequence and a
  // bell, so one screen covers both conversion and control bytes.
  board.write("sagelet.cfg", "Caf\x82 \xE1\xFB \xB0\xDB\x1B[5m\a\r\nr\r\nplain.asc\r\nansi.ans\r\n");
  // The plain form lets no escape sequence through: ESC comes out as ^[ and the bell as ^G.
  RunResult plain = show({"--at", "00:06", "--plain"}, board);
  EXPECT_NE(plain.output.find(" Caf\xC3\xA9 \xC3\x9F\xE2\x88\x9A \xE2\x96\x91\xE2\x96\x88^[[5m^G  Presents:"),
            std::string::npos)
      << plain.output;
  // In the ANSI form the blink sequence ESC[5m is an attribute and passes unchanged, while the
  // bell is still shown as ^G.
  RunResult ansi = show({"--at", "00:06", "--ansi"}, board);
  EXPECT_NE(
      ansi.output.find(" Caf\xC3\xA9 \xC3\x9F\xE2\x88\x9A \xE2\x96\x91\xE2\x96\x88\x1b[5m^G\x1b[0;1;37m  Presents:"),
      std::string::npos)
      << ansi.output;
}

// Whatever the board holds, show gives what the programs write, converted
// and with its stray controls made visible.
TEST(SageletShow, MatchesTheScreensOfARealRun) {
  Board board(example_board);
  std::string tips;
  for (int i = 1; i <= 36; ++i)
    tips += "line " + std::to_string(i) + (i == 2 ? std::string(90, '#') : "\t\xB2z") + "\r\n";
  tips.insert(10, std::string("\0", 1));
  board.write("sagelet.dat", tips);
  // The times cover the first tip, one in the middle, the last whole second that shows a tip, and
  // a bound of a quarter hour, where none is shown.
  for (const char* time : {"00:06:00", "01:37:12", "23:59:23", "03:00:00"}) {
    SCOPED_TRACE(time);
    std::string at = time;
    // The old screens go first. Otherwise a run that wrote nothing would be compared with the
    // files of the time before.
    fs::remove(board / "plain.asc");
    fs::remove(board / "ansi.ans");
    run({SGLT10_1_PATH}, board.path(), frozen_clock(time));
    // The expected text is made in the order control bytes first, conversion second: terminal_safe
    // is given the raw code page 437 bytes, and its flag says whether colour sequences may stay.
    EXPECT_EQ(show({"--at", at, "--plain"}, board).output,
              cp437_to_utf8(terminal_safe(board.read("plain.asc").value_or(""), false)));
    EXPECT_EQ(show({"--at", at, "--ansi"}, board).output,
              cp437_to_utf8(terminal_safe(board.read("ansi.ans").value_or(""), true)));
  }
}

// A hostile board on a real terminal: its title, clipboard and mode
// sequences show as text and change nothing.
TEST(SageletShow, AHostileBoardCannotDriveTheSysopsTerminal) {
  Board board;
  board.write("sagelet.cfg", "Evil\x1b]2;HACKED\x07\r\nr\r\nplain.asc\r\nansi.ans\r\n");
  // Each shown control takes a column more: few to a line, so none wraps.
  std::string tips =
      "Tip\x1b]0;HACKED2\x1b\\ title\r\nclip\x1b]52;c;aGk=\x07"
      "board\r\nscreen\x1b[?1049h\r\n";
  for (int i = 4; i <= 36; ++i) tips += "line " + std::to_string(i) + "\r\n";
  board.write("sagelet.dat", tips);
  // The backslashes are undone twice, by C++ and then by printf, which sends ESC]2;sysop title and
  // the closing ESC backslash. The pane thus starts with a known title that any stray sequence
  // would replace.
  const std::string sysop_title = "printf '\\033]2;sysop title\\033\\\\'";

  // The same bytes written raw do set the title: the pane would tell.
  Terminal raw(board, "cat sagelet.cfg; IFS= read -r pause", sysop_title);
  EXPECT_TRUE(Terminal::wait_until([&] { return raw.title() == "HACKED"; })) << raw.title();

  for (const char* form : {"--ansi", "--plain"}) {
    SCOPED_TRACE(form);
    // The read at the end keeps the pane open after show has finished, so its screen can still be
    // looked at. Naming tip 1 keeps the result free of the clock.
    Terminal pane(board, std::string(SAGELET_TOOL) + " show --tip 1 " + form + " .; IFS= read -r pause", sysop_title);
    // @MORE@ is the last text written, so once it stands on row 18 the rows above are complete. An
    // earlier look could find half a screen.
    ASSERT_TRUE(Terminal::wait_until([&] { return pane.screen().text(18).find("@MORE@") != std::string::npos; }))
        << pane.screen().dump();
    Screen screen = pane.screen();
    EXPECT_EQ(pane.title(), "sysop title");
    EXPECT_EQ(screen.text(8), " Evil^[]2;HACKED^G  Presents: BBS Tips and Advice!") << screen.dump();
    EXPECT_EQ(screen.text(11), " Tip^[]0;HACKED2^[\\ title") << screen.dump();
    EXPECT_EQ(screen.text(12), " clip^[]52;c;aGk=^Gboard") << screen.dump();
    // The ANSI screen sets the third line in column 1, the plain one in 2.
    EXPECT_TRUE(screen.text(13).ends_with("screen^[[?1049h")) << screen.dump();
  }
}

TEST(SageletShow, TipChoosesTheTipWhateverTheTime) {
  Board board(example_board);
  EXPECT_EQ(show({"--tip", "1", "--plain"}, board).output, show({"--at", "00:06", "--plain"}, board).output);
  // Tips change each quarter hour and start over after twelve. 23:50 lies in quarter 95 of the
  // day, counted from 0; 95 mod 12 is 11, which is tip 12.
  EXPECT_EQ(show({"--tip", "12"}, board).output, show({"--at", "23:50"}, board).output);
  std::string fifth = show({"--tip", "5", "--plain"}, board).output;
  EXPECT_NE(fifth.find(" " + tip_line(13) + "\r\n " + tip_line(14) + "\r\n " + tip_line(15) + "\r\n"),
            std::string::npos);
}

TEST(SageletShow, WithoutATimeTakesTheClock) {
  Board board(example_board);
  // 13:06 is in quarter 52, and 52 mod 12 is 4, hence tip 5. A tool that ignored the frozen clock
  // would show this tip in only one quarter hour out of twelve.
  EXPECT_EQ(show({"--plain"}, board, frozen_clock("13:06:00")).output, show({"--tip", "5", "--plain"}, board).output);
}

TEST(SageletShow, SaysWhenTheTimeShowsNoTip) {
  Board board(example_board);
  const std::string on_bound = "sagelet show: that time lies on the bound of a quarter hour: the screen shows no tip\n";
  const std::string day_end = "sagelet show: from 23:59:24 to midnight no tip is shown\n";
  struct Case {
    const char* at;
    std::string note;
  };
  // The last case is the other side of the limit: 23:59:23.99 is the last hundredth that still
  // shows a tip, so its note is empty.
  for (const Case& c : {Case{"00:15", on_bound}, Case{"23:45", on_bound}, Case{"00:00", on_bound},
                        Case{"23:59:24", day_end}, Case{"23:59:59.99", day_end}, Case{"23:59:23.99", ""}}) {
    SCOPED_TRACE(c.at);
    RunResult result = show({"--at", c.at, "--plain"}, board);
    bool blank = !c.note.empty();
    // When no tip is shown its three lines are left out, not blanked: the two rules then stand
    // with one empty line between them. The note goes to the error output and the status stays 0,
    // so the screen itself is unaffected.
    EXPECT_EQ(result.output.find(rule + "\r\n\r\n" + rule + "\r\n") != std::string::npos, blank);
    EXPECT_EQ(result.errors, c.note);
    EXPECT_EQ(result.status, 0);
  }
}

// A FIFO or a device in place of a file show or schedule reads would hold
// the command up for ever; it ends at once, as check names them.
TEST(SageletShow, AnInputThatIsNoRegularFileEndsTheCommandAtOnce) {
  struct Odd {
    std::vector<std::string> command;
    const char* file;
    bool fifo;
    std::string says;
  };
  const Odd odd[] = {
      {{"show"},
       "sagelet.dat",
       true,
       "sagelet show: sagelet.dat is a FIFO: a run would wait for ever; see 'sagelet check'\n"},
      {{"show", "--plain", "--at", "00:06"},
       "sagelet.cfg",
       true,
       "sagelet show: sagelet.cfg is a FIFO: a run would wait for ever; see 'sagelet check'\n"},
      {{"show"},
       "sagelet.dat",
       false,
       "sagelet show: sagelet.dat is a device: a run would read from it and may wait, or never end; see 'sagelet "
       "check'\n"},
      {{"schedule"},
       "sagelet.dat",
       true,
       "sagelet schedule: sagelet.dat is a FIFO: a run would wait for ever; see 'sagelet check'\n"},
      {{"schedule"},
       "sagelet.dat",
       false,
       "sagelet schedule: sagelet.dat is a device: a run would read from it and may wait, or never end; see 'sagelet "
       "check'\n"},
  };
  for (const Odd& o : odd) {
    SCOPED_TRACE(o.says);
    Board board(example_board);
    if (o.fifo) {
      board.make_fifo(o.file);
    } else {
      board.remove(o.file);
      // A link to /dev/zero gives a device whose input never ends, and unlike a device node it can
      // be made without root.
      fs::create_symlink("/dev/zero", board / o.file);
    }
    // A command that waits is ended after a while: 124.
    std::vector<std::string> words = {"timeout", "10", SAGELET_TOOL};
    words.insert(words.end(), o.command.begin(), o.command.end());
    // The commands name no board, so they take the directory they run in. Status 1 tells a refusal
    // by the tool from the 124 of timeout.
    RunResult result = run(words, board.path());
    EXPECT_EQ(result.errors, o.says);
    EXPECT_EQ(result.status, 1);
    if (o.command[0] == "show") {
      EXPECT_EQ(result.output, "");
    }
  }
}

TEST(SageletShow, ABoardThatCannotBeReadEndsWithStatusOne) {
  Board board(example_board);
  // Two short lines with bare LF in place of the usual four with CR LF: reading the settings runs
  // out of input, and show reports that error without writing any part of a screen.
  board.write("sagelet.cfg", "one\nline\n");
  RunResult result = show({"--at", "00:06"}, board);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "sagelet show: sagelet.cfg: 62 \"Input past end of file\"; 'sagelet check' tells more\n");
  EXPECT_EQ(result.status, 1);
}

TEST(SageletShow, ParsesTimesOfDay) {
  struct Good {
    const char* text;
    int hours, minutes, seconds, hundredths;
  };
  // The digits after the point are a decimal fraction: .5 is 50 hundredths and .05 is 5. The hour
  // may have one digit, but minutes and seconds need two.
  for (const Good& good : {Good{"00:06", 0, 6, 0, 0}, Good{"7:05", 7, 5, 0, 0}, Good{"23:59:23.99", 23, 59, 23, 99},
                           Good{"12:00:00.5", 12, 0, 0, 50}, Good{"12:00:00.05", 12, 0, 0, 5}}) {
    SCOPED_TRACE(good.text);
    platform::ClockReading reading = parse_time_of_day(good.text);
    EXPECT_EQ(reading.hours, good.hours);
    EXPECT_EQ(reading.minutes, good.minutes);
    EXPECT_EQ(reading.seconds, good.seconds);
    EXPECT_EQ(reading.hundredths, good.hundredths);
  }
  for (const char* bad :
       {"", "24:00", "00:60", "1:5", "00:00:60", "00:00:1", "00:00:00.123", "00:06:", "00-06", "x", "00:06 "}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_time_of_day(bad), UsageError);
  }
}

#ifdef SAGELET_PNG

struct PngHeader {
  bool signature_ok = false;
  bool ihdr_first = false;
  std::uint32_t width = 0, height = 0;
};

// Needs 33 bytes: 8 of signature, then the IHDR chunk with 4 of length, 4 of type, 13 of data and
// 4 of checksum. Anything shorter, such as the empty text of a missing file, returns the defaults
// and fails the checks of the caller.
PngHeader png_header(const std::string& bytes) {
  PngHeader header;
  auto big_endian = [&bytes](std::size_t at) {
    std::uint32_t value = 0;
    // The cast keeps bytes from 0x80 up from being sign-extended into the value. A width stored as
    // 00 00 02 D0 gives 2 * 256 + 208 = 720.
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  if (bytes.size() < 33) return header;
  header.signature_ok = bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
  header.ihdr_first = big_endian(8) == 13 && bytes.compare(12, 4, "IHDR") == 0;
  header.width = big_endian(16);
  header.height = big_endian(20);
  return header;
}

TEST(SageletShow, PngIsEightyCellsWide) {
  Board board(example_board);
  TempDir out;
  std::string png = out.path() + "/screen.png";
  RunResult result = show({"--at", "00:06", "--png", png}, board);
  ASSERT_EQ(result.status, 0) << result.errors;
  PngHeader header = png_header(read_file(png).value_or(""));
  EXPECT_TRUE(header.signature_ok);
  EXPECT_TRUE(header.ihdr_first);
  EXPECT_EQ(header.width, 80u * png_cell_width);
  // The literal pins the cell width at 9 pixels; the line above alone would still pass if the
  // constant changed.
  EXPECT_EQ(header.width, 720u);
  // Rows of 16 pixels, down to the closing line on row 18.
  EXPECT_EQ(header.height % 16, 0u);
  EXPECT_GE(header.height, 18u * 16);
}

TEST(SageletShow, PngForEveryTip) {
  Board board(example_board);
  TempDir out;
  // The test makes no pictures directory, so the command has to. The closing slash marks the name
  // as a directory.
  RunResult result = show({"--png", out.path() + "/pictures/", "--all"}, board);
  ASSERT_EQ(result.status, 0) << result.errors;
  for (int tip = 1; tip <= 12; ++tip) {
    char name[16];
    std::snprintf(name, sizeof name, "tip%02d.png", tip);
    SCOPED_TRACE(name);
    PngHeader header = png_header(read_file(out.path() + "/pictures/" + name).value_or(""));
    EXPECT_TRUE(header.signature_ok);
    EXPECT_EQ(header.width, 720u);
  }
  // Twelve copies of one picture would pass the loop above; this shows that the tip changes the
  // image.
  EXPECT_NE(read_file(out.path() + "/pictures/tip01.png"), read_file(out.path() + "/pictures/tip02.png"));
}

// Every write is checked: a failure names the file and the reason, and
// leaves no empty or partial picture behind.
TEST(SageletShow, PngWriteFailures) {
  Board board(example_board);
  TempDir out;
  // /dev/full can be opened, but writes to it fail for want of space, so the error comes from the
  // writing and not the opening.
  RunResult full = show({"--at", "00:06", "--png", "/dev/full"}, board);
  EXPECT_EQ(full.errors, "sagelet show: /dev/full: No space left on device\n");
  EXPECT_EQ(full.status, 1);

  // With a single picture the parent directory is not created, unlike the directory given with
  // --all.
  RunResult missing = show({"--at", "00:06", "--png", out.path() + "/none/screen.png"}, board);
  EXPECT_EQ(missing.errors, "sagelet show: " + out.path() + "/none/screen.png: No such file or directory\n");
  EXPECT_EQ(missing.status, 1);

  // A file size limit of 1 KiB: the picture cannot be written whole.
  std::string limited = "ulimit -f 2; exec \"$0\" \"$@\"";
  // A picture already there must survive a failed attempt to replace it, so its old text is
  // compared after each turn.
  write_file(out.path() + "/kept.png", "the old picture");
  for (std::vector<std::string> png : {std::vector<std::string>{"--at", "00:06", "--png", out.path() + "/kept.png"},
                                       std::vector<std::string>{"--at", "00:06", "--png", out.path() + "/new.png"},
                                       std::vector<std::string>{"--all", "--png", out.path() + "/"}}) {
    SCOPED_TRACE(png.back());
    // After sh -c and the script, the next word becomes $0 and the rest $@. The script can so exec
    // the tool with its arguments unsplit, under the limit it has just set.
    std::vector<std::string> words = {"sh", "-c", limited, SAGELET_TOOL, "show"};
    words.insert(words.end(), png.begin(), png.end());
    words.push_back(board.path());
    RunResult result = run(words);
    // Passing the limit raises SIGXFSZ, which by default ends a process. An error text and status
    // 1 therefore also show that the tool outlived the signal.
    EXPECT_NE(result.errors.find(": File too large\n"), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.rfind("sagelet show: " + out.path() + "/", 0), 0u) << result.errors;
    EXPECT_EQ(result.status, 1);
    std::set<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(out.path()))
      left.insert(entry.path().filename().string());
    // The whole directory is listed, so a temporary file left behind under another name fails the
    // test as well.
    EXPECT_EQ(left, std::set<std::string>{"kept.png"});
    EXPECT_EQ(read_file(out.path() + "/kept.png"), "the old picture");
  }
}

#endif

}  // namespace

}  // namespace sagelet
