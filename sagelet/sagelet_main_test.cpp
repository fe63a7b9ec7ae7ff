// The sagelet command line: help, version, usage errors and colour.
#include <gtest/gtest.h>
#include <filesystem>

#include "testsupport/board.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

namespace sagelet {

namespace {

using namespace testsupport;

// Covers -h and --help, alone and after a command. The last row puts --help behind another option
// with its value: help still wins over the run that the words before it ask for.
TEST(SageletCommand, HelpForEachCommand) {
  struct Help {
    std::vector<std::string> words;
    std::string starts;
  };
  for (const Help& help :
       {Help{{"--help"}, "Usage: sagelet COMMAND"}, Help{{"-h"}, "Usage: sagelet COMMAND"},
        Help{{"check", "--help"}, "Usage: sagelet check [--strict] [--verbose] [--user NAME] [DIR]\n"},
        Help{{"init", "--help"}, "Usage: sagelet init [--user NAME] [DIR]\n"},
        Help{{"show", "-h"}, "Usage: sagelet show "},
        Help{{"schedule", "--help"}, "Usage: sagelet schedule [--user NAME] [DIR]\n"},
        Help{{"fix", "--help"},
             "Usage: sagelet fix [--dry-run] [--verbose] [--from-1252|--as-utf8] [--user NAME] [DIR]\n"},
        Help{{"enable", "-h"}, "Usage: sagelet enable [--user NAME] [--root ROOT] [DIR]\n"},
        Help{{"disable", "--help"}, "Usage: sagelet disable [--root ROOT] [DIR]\n"},
        Help{{"edit", "--help"}, "Usage: sagelet edit [--config] [--user NAME] [DIR]\n"},
        Help{{"show", "--at", "00:06", "--help"}, "Usage: sagelet show "}}) {
    // The child's words begin with the tool's own path, as argv does.
    std::vector<std::string> words = {SAGELET_TOOL};
    words.insert(words.end(), help.words.begin(), help.words.end());
    SCOPED_TRACE(words.back());
    RunResult result = run(words);
    // rfind from position 0 can match only at the very start, so this tests how the output begins
    // and leaves the rest of the help free to change.
    EXPECT_EQ(result.output.rfind(help.starts, 0), 0u) << result.output;
    // Help that was asked for is no error: it goes to standard output alone and ends with 0.
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST(SageletCommand, Version) {
  RunResult result = run({SAGELET_TOOL, "--version"});
  // SAGELET_VERSION is compiled into the tool, so a new version number must be entered here too.
  EXPECT_EQ(result.output, "sagelet 1.0.0\n");
  EXPECT_EQ(result.status, 0);
}

// A report that cannot be written is a failed run, whatever the command.
TEST(SageletCommand, OutputThatCannotBeWrittenFailsTheRun) {
  Board board(example_board);
  struct Output {
    const char* redirection;
    std::string reason;
  };
  // /dev/full can be opened but fails each write for want of space; >&- starts the tool with
  // descriptor 1 closed. The two reasons are the system's own error texts.
  for (const Output& output : {Output{">/dev/full", "No space left on device"}, Output{">&-", "Bad file descriptor"}}) {
    // --help and --version stand among the commands because their text goes out through the same
    // finish_output, which turns a failed write into status 1.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--help"},
                                                  {"--version"},
                                                  {"schedule", board.path()},
                                                  {"check", board.path()},
                                                  {"show", "--plain", board.path()},
                                                  {"show", "--tip", "3", board.path()},
                                                  {"fix", "--dry-run", board.path()}}) {
      // After sh -c SCRIPT the next word becomes $0 and the rest become "$@", so the tool's path
      // and arguments arrive whole, with no quoting needed here. exec puts the tool in the shell's
      // place, so the status tested is the tool's own.
      std::vector<std::string> command = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + output.redirection,
                                          SAGELET_TOOL};
      command.insert(command.end(), words.begin(), words.end());
      SCOPED_TRACE(output.redirection + (" " + words.front()));
      RunResult result = run(command);
      std::string says = "sagelet: standard output: " + output.reason + "\n";
      // Only the end is compared, since a command may complain of something else first: show
      // --plain runs by the clock and can fall on a moment that shows no tip.
      EXPECT_TRUE(result.errors.ends_with(says)) << result.errors;
      EXPECT_EQ(result.status, 1);
    }
  }
}

// Each misuse must leave standard output empty, say on standard error what is wrong, add the hint
// where to find help, and end with 2, which sets it apart from the 1 of a run that failed.
TEST(SageletCommand, UsageErrorsEndWithStatusTwo) {
  Board board(example_board);
  struct Misuse {
    std::vector<std::string> words;
    // The start of the error text; rows may stop short of its full wording.
    std::string says;
  };
  // The first row spells out the list that command_names builds from the command table, so a
  // command added there changes this text. "24:00" is well formed and fails only on its range,
  // while "--at=7" fails for want of a colon. Tips 0 and 13 lie just outside 1 to 12.
  const Misuse misuses[] = {
      {{}, "sagelet: a command is needed: init, check, show, schedule, fix, edit, enable, disable or status\n"},
      {{"list"}, "sagelet: unknown command 'list'"},
      {{"check", "--all"}, "sagelet check: unknown option '--all'"},
      {{"check", board.path(), board.path()}, "sagelet check: one board directory only"},
      {{"check", board.path() + "/none"}, "sagelet check: cannot enter"},
      {{"schedule", "--tip", "3"}, "sagelet schedule: unknown option '--tip'"},
      {{"show", "--at"}, "sagelet show: --at needs a value"},
      {{"show", "--at", "24:00"}, "sagelet show: --at wants a time of day HH:MM[:SS[.ff]], not '24:00'"},
      {{"show", "--at=7"}, "sagelet show: --at wants a time of day"},
      {{"show", "--tip", "13"}, "sagelet show: --tip wants a tip number from 1 to 12, not '13'"},
      {{"show", "--tip", "0"}, "sagelet show: --tip wants a tip number"},
      {{"show", "--plain", "--ansi"}, "sagelet show: --plain and --ansi exclude each other"},
      {{"show", "--plain=yes"}, "sagelet show: --plain takes no value"},
      {{"show", "--at", "00:06", "--tip", "2"}, "sagelet show: --at and --tip exclude each other"},
      {{"show", "--all"}, "sagelet show: --all goes with --png DIRECTORY/"},
      {{"fix", "--dry-run=yes"}, "sagelet fix: --dry-run takes no value"},
      {{"fix", board.path() + "/none"}, "sagelet fix: cannot enter"},
      {{"enable", "--user"}, "sagelet enable: --user needs a value"},
      {{"enable", "--root", "/tmp", "relative/board"},
       "sagelet enable: with --root the board directory is named as the image names it"},
      {{"disable", "--user", "bbs"}, "sagelet disable: unknown option '--user'"},
#ifdef SAGELET_PNG
      {{"show", "--png", board.path() + "/", board.path()}, "sagelet show: --png names a directory"},
      {{"show", "--png", board.path() + "/p", "--all", "--tip", "3"}, "sagelet show: --all goes with --png"},
#endif
  };
  for (const Misuse& misuse : misuses) {
    std::vector<std::string> words = {SAGELET_TOOL};
    words.insert(words.end(), misuse.words.begin(), misuse.words.end());
    SCOPED_TRACE(misuse.says);
    // The tool starts inside a good board, so a row that names no directory is refused for its
    // words and not for a missing board.
    RunResult result = run(words, board.path());
    EXPECT_EQ(result.errors.rfind(misuse.says, 0), 0u) << result.errors;
    // The newline in the pattern makes sure that the hint starts a line of its own.
    EXPECT_NE(result.errors.find("\nTry 'sagelet"), std::string::npos);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 2);
  }
}

// A board directory and screens named in letters beyond ASCII, named from
// the directory above: the reports name them as the sysop typed them.
TEST(SageletCommand, BoardsAndScreensNamedInAnyScript) {
  TempDir above;
  const std::string named = "Jürgen-Доска-café";
  std::filesystem::path board = std::filesystem::path(above.path()) / named;
  std::filesystem::create_directories(board / "экраны");
  write_file(board / "sagelet.cfg", "Harbour Lights BBS\r\nreserved\r\nэкраны/Übersicht.asc\r\nнет/Доска.ans\r\n");
  write_file(board / "sagelet.dat", example_file("sagelet.dat"));
  write_file(board / "SGLT10-2.EXE", read_file(built_program(ansi_program)).value_or(""), true);

  RunResult check = run({SAGELET_TOOL, "check", named}, above.path());
  // The report opens with the directory as it was typed, relative and in UTF-8, not with an
  // absolute path.
  EXPECT_EQ(check.output,
            named +
                "/sagelet.cfg:4: error: ANSI screen path \"нет/Доска.ans\": its directory is missing; the plain "
                "screen is written, then SGLT10-2 stops with 76 \"Path not found\"\n1 error found.\n");
  EXPECT_EQ(check.status, 1);

  RunResult show = run({SAGELET_TOOL, "show", "--plain", "--tip", "3", named}, above.path());
  EXPECT_EQ(show.status, 0) << show.errors;
  // The same tip shown from inside the board, with no directory named, must give the same bytes.
  // --tip fixes the time, so the two runs cannot differ by the clock.
  EXPECT_EQ(show.output, run({SAGELET_TOOL, "show", "--plain", "--tip", "3"}, board.string()).output);
  EXPECT_NE(show.output.find("Harbour Lights BBS"), std::string::npos);

  RunResult fix = run({SAGELET_TOOL, "fix", named}, above.path());
  // The UTF-8 names in sagelet.cfg count as right, so fix must not convert them.
  EXPECT_EQ(fix.output, named + "/sagelet.cfg: already right; left as it is\n" + named +
                            "/sagelet.dat: already right; left as it is\n");
  EXPECT_EQ(fix.status, 0);
#ifdef SAGELET_PNG
  RunResult png = run({SAGELET_TOOL, "show", "--png", "Доска.png", "--tip", "3", named}, above.path());
  EXPECT_EQ(png.status, 0) << png.errors;
  // A PNG file starts with one byte beyond ASCII and then the letters PNG. The picture is looked
  // for in the directory the tool was started from, because show makes the path absolute before it
  // enters the board.
  EXPECT_EQ(read_file(std::filesystem::path(above.path()) / "Доска.png").value_or("").substr(1, 3), "PNG");
#endif
}

// A name a terminal would act on (ESC starts a sequence that sets the
// window's title, BEL ends it) reaches the sysop shown as check shows it,
// from every command and every refusal.
TEST(SageletCommand, NamesWithControlBytesAreShownNotObeyed) {
  TempDir above;
  // The name holds a whole title sequence, so a terminal that got it raw would act on it. The
  // shown form writes each control byte as \x and two capital hex digits.
  const std::string named = "b\x1b]0;TITLE\x07";
  const std::string shown = "b\\x1B]0;TITLE\\x07";
  std::filesystem::path board = std::filesystem::path(above.path()) / named;
  std::filesystem::create_directories(board);
  write_file(board / "sagelet.cfg", example_file("sagelet.cfg"));
  write_file(board / "sagelet.dat", "a tip\n");
  // An empty root directory for enable and disable. The board is named as seen from inside it, and
  // the rows are run in order, enable before disable.
  TempDir image;
  const std::string in_image = "/srv/" + named;
  struct Case {
    std::vector<std::string> words;
    bool names;  // the name is shown, escaped, in the output or the errors
  };
  // Rows with false need not show the name at all, but must still let no raw control byte through.
  // The later rows put the name where an option, a missing directory, a second directory, a
  // command or a value is expected, so that each refusal has to quote it.
  const Case cases[] = {
      {{"check", named}, true},
      {{"show", "--plain", "--tip", "1", named}, false},
      {{"schedule", named}, false},
      {{"fix", "--dry-run", named}, true},
      {{"fix", named}, true},
      {{"enable", "--root", image.path(), in_image}, true},
      {{"disable", "--root", image.path(), in_image}, false},
      {{"check", "--" + named}, true},
      {{"check", "/none/" + named}, true},
      {{"check", ".", named}, true},
      {{named}, true},
      {{"show", "--at", named}, true},
      {{"show", "--tip", named}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {SAGELET_TOOL};
    words.insert(words.end(), c.words.begin(), c.words.end());
    SCOPED_TRACE(c.words.front() + " " + shell_quoted(c.words.back()));
    RunResult result = run(words, above.path());
    // Both streams are searched, as a terminal shows them together.
    for (const std::string& said : {result.output, result.errors}) {
      EXPECT_EQ(said.find_first_of("\x1b\x07"), std::string::npos) << said;
    }
    if (c.names) {
      // The streams are joined because the name may stand in either: a report goes to standard
      // output, a refusal to standard error. The status is not tested, since refusals are mixed
      // with ordinary runs.
      EXPECT_NE((result.output + result.errors).find(shown), std::string::npos) << result.output << result.errors;
    }
  }
}

TEST(SageletCommand, ColoursTheReportOnlyOnATerminalWithoutNoColor) {
  Board board(example_board);
  board.write("sagelet.cfg", "Board\r\n");
  std::vector<std::string> check = {SAGELET_TOOL, "check", board.path()};
  // The leading minus takes NO_COLOR out of the child's environment, so that a setting of whoever
  // runs the tests does not change the result.
  RunResult coloured = run_on_terminal(check, {"-NO_COLOR", "TERM=xterm"});
  // The place is in bold (1) and the word error in red (31), each reset by 0 before plain text
  // follows.
  EXPECT_NE(
      coloured.output.find("\x1b[1m" + board.path() + "/sagelet.cfg:2:\x1b[0m \x1b[31merror:\x1b[0m the file ends"),
      std::string::npos)
      << coloured.output;
  EXPECT_NE(coloured.output.find("\x1b[1;31m1 error found.\x1b[0m"), std::string::npos) << coloured.output;
  EXPECT_EQ(coloured.status, 1);
  // Set but empty is as good as unset.
  EXPECT_EQ(run_on_terminal(check, {"NO_COLOR=", "TERM=xterm"}).output, coloured.output);

  RunResult no_color = run_on_terminal(check, {"NO_COLOR=1"});
  EXPECT_EQ(no_color.output.find('\x1b'), std::string::npos) << no_color.output;
  EXPECT_NE(no_color.output.find(board.path() + "/sagelet.cfg:2: error: the file ends"), std::string::npos);

  // NO_COLOR is taken out here as well, so only the lack of a terminal can keep the colour away.
  RunResult piped = run(check, ".", {"-NO_COLOR"});
  EXPECT_EQ(piped.output.find('\x1b'), std::string::npos) << piped.output;
  // The status tells of the error whether or not the report is coloured.
  EXPECT_EQ(piped.status, 1);
}

}  // namespace

}  // namespace sagelet
