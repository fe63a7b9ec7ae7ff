// sagelet status: a board's state from what systemctl, journalctl and the
// Windows task's log give, and from the board's own files.
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>

#include "sagelet/board_state.h"
#include "sagelet/run_records.h"
#include "sagelet/show.h"
#include "sagelet/status_report.h"
#include "testsupport/board.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "tipengine/schedule.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace sagelet {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

// The clock of every case: 10:07, seven minutes after the timer's run of
// 10:00:30 (1798884030 is 2027-01-02 10:00:30 UTC).
const platform::ClockReading clock_now{.hours = 10, .minutes = 7, .seconds = 0, .hundredths = 0};
const std::int64_t last_run_at = 1798884030;
// The age comes to 390 seconds, or 6.5 minutes, which the block prints as "7 min". It must name
// the same moment as clock_now, 10:07:00, because the screens are judged by the clock reading and
// the ages by this number.
const std::int64_t now = last_run_at + 390;

// Goes through the same conversion as current_hours's expected values and the screens written
// below, so the floats can be compared exactly.
float hour_at(int hours, int minutes, int seconds) {
  return hour_for_reading(
      platform::ClockReading{.hours = hours, .minutes = minutes, .seconds = seconds, .hundredths = 0});
}

// Works in the board directory, and goes back after.
struct InBoard {
  // The old directory is saved in the initialiser, before the body changes it. The change holds
  // for the whole process, so relative paths elsewhere shift too while an object of this type
  // lives.
  explicit InBoard(const std::string& path) : before(fs::current_path()) { fs::current_path(path); }
  // Runs on an early return or an exception as well, so a failed read does not leave later cases
  // in the wrong directory.
  ~InBoard() { fs::current_path(before); }
  fs::path before;
};

// The screen files as a run at that hour writes them.
void write_screens(const Board& board, float hour) {
  // read_config and load_tips take no path, so the board has to be the current directory before
  // they are called.
  InBoard in(board.path());
  TipConfig config = read_config();
  TipTable tips = load_tips();
  board.write("plain.asc", screen_file_bytes(ScreenForm::plain, config, tips, hour));
  board.write("ansi.ans", screen_file_bytes(ScreenForm::ansi, config, tips, hour));
  // Written by the run of 10:00:30.
  auto written = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(last_run_at)));
  // Set after the writing, which would otherwise stamp the files with the real time. Stale and
  // current screens get the same age, so a case can tell them apart by their contents alone: "7
  // min old, stale" against "7 min old, current".
  for (const char* screen : {"plain.asc", "ansi.ans"}) fs::last_write_time(board / screen, written);
}

// Reads the board as at 10:07:00, where current_hours accepts the tips of 10:07:00 and 10:00:30. A
// screen written for 9:50:00 matches neither, provided the board's tip differs between those
// quarter hours.
BoardState state_now(const Board& board) {
  InBoard in(board.path());
  return read_board_state(BoardPlace{.directory = board.path(), .root = "", .user = {}}, board.path(),
                          current_hours(clock_now), std::nullopt);
}

std::string unit_of(const Board& board) { return "sagelet@" + instance_of_board(board.path()); }

// systemctl show's answer for the board's timer and service.
std::string shown(const Board& board, const std::string& timer, const std::string& service) {
  // The timer text must end in a newline: with the one before the second Id it makes the empty
  // line at which show_blocks parts the two units.
  return "Id=" + unit_of(board) + ".timer\n" + timer + "\nId=" + unit_of(board) + ".service\n" + service;
}

// The next run is in systemctl's written form, while the service's times below are "@" and
// seconds; unix_time reads both. This one is 900 seconds after last_run_at.
const std::string enabled_timer = "UnitFileState=enabled\nNextElapseUSecRealtime=Sat 2027-01-02 10:15:30 UTC\n";
const std::string disabled_timer = "UnitFileState=disabled\nNextElapseUSecRealtime=\n";
const std::string as_bbs = "User=bbs\nGroup=bbs\nDynamicUser=no\n";
// A service that has not run still says success and status 0, so those two cannot prove a run. The
// empty times and invocation are what set it apart, and the block must then say "none known".
const std::string never_run =
    "User=\nGroup=\nDynamicUser=yes\nResult=success\nExecMainStatus=0\nExecMainCode=0\nExecMainStartTimestamp=\n"
    "ExecMainExitTimestamp=\nInvocationID=\n";

// For the result "signal" the status is the signal's number, not an exit status. The default
// invocation is the one the cases give to journal_of, so that a run and its journal lines meet.
std::string run_of(const std::string& result, int status, const std::string& invocation = "5f1c") {
  return as_bbs + "Result=" + result + "\nExecMainStatus=" + std::to_string(status) +
         "\nExecMainStartTimestamp=@1798884030\nExecMainExitTimestamp=@1798884030\nInvocationID=" + invocation + "\n";
}

// journalctl -o json's lines of the check after a failed run.
std::string journal_of(const std::string& invocation, const std::vector<std::string>& messages) {
  // Messages go in as they are, so a caller must write quotes, backslashes and line ends as JSON
  // escapes. The journal's time is in microseconds, hence the six extra zeros.
  std::string journal;
  for (const std::string& message : messages)
    journal += "{\"__CURSOR\":\"s=1;i=2\",\"__REALTIME_TIMESTAMP\":\"1798884030000000\",\"MESSAGE\":\"" + message +
               "\",\"_SYSTEMD_INVOCATION_ID\":\"" + invocation + "\"}\n";
  return journal;
}

// The name before the first colon is what run_ending puts in its brackets: "53 (file not found:
// sagelet.dat)". The text has no quote or backslash, so it can enter the JSON unescaped.
const std::string missing_dat =
    "sagelet.dat: error: missing; a run ends with 53 (File not found): make it, or copy the sample";

// Just current and stale make the test write files. With missing and none the board is left
// without screen files, and both read as "missing" in the block.
enum class Screens { current, stale, missing, none };

// The timer, service and journal are raw text as the system's tools print it, so each case also
// exercises the parsers. The expected well is checked in three places: board_is_well, the block's
// first line and the JSON.
struct Case {
  const char* name;
  std::string timer;
  std::string service;
  std::string journal;
  Screens screens;
  bool named;
  bool well;
  std::vector<std::string> lines;  // of the block, each as it stands
};

TEST(SageletStatus, BoardsOfEveryKind) {
  // Several failed runs have current screens, to show that fresh screens do not make up for a
  // failed run. The reverse is "not enabled, named": its screens are stale, yet it is well, since
  // no timer is meant to renew them. Where the journal belongs to invocation "other", the ending
  // stays "53 (file not found)" with no file, as another run's finding must not be borrowed.
  const Case cases[] = {
      {"current",
       enabled_timer,
       run_of("success", 0),
       "",
       Screens::current,
       false,
       true,
       {"  runs as     bbs:bbs\n", "  last run    " + local_time(last_run_at) + ", 7 min ago: ended 0\n",
        ": 7 min old, current\n", "  check       no errors, no warnings\n"}},
      {"stale", enabled_timer, run_of("success", 0), "", Screens::stale, false, false, {"7 min old, stale\n"}},
      {"never run",
       enabled_timer,
       never_run,
       "",
       Screens::none,
       false,
       false,
       {"  runs as     a transient user of its own", "  last run    none known\n", "/plain.asc: missing\n"}},
      {"failed, file missing",
       enabled_timer,
       run_of("exit-code", 53),
       journal_of("5f1c",
                  {"The run failed (exit-code, status 53); sagelet check finds:", missing_dat, "1 error found."}),
       Screens::stale,
       false,
       false,
       {"ended 53 (file not found: sagelet.dat)\n", "  cause       " + missing_dat + "\n"}},
      {"failed, journal of another run",
       enabled_timer,
       run_of("exit-code", 53),
       journal_of("other", {missing_dat}),
       Screens::stale,
       false,
       false,
       {"ended 53 (file not found)\n"}},
      {"failed, permission denied",
       enabled_timer,
       run_of("exit-code", 70),
       journal_of("5f1c", {"plain.asc: error: cannot be written: Permission denied"}),
       Screens::stale,
       false,
       false,
       {"ended 70 (permission denied: plain.asc)\n"}},
      {"failed, unknown number",
       enabled_timer,
       run_of("exit-code", 99),
       "",
       Screens::current,
       false,
       false,
       {"ended 99 (unprintable error)\n"}},
      {"failed, not started",
       enabled_timer,
       run_of("exit-code", 200),
       "",
       Screens::current,
       false,
       false,
       {"ended 200 (systemd could not enter the board directory)\n"}},
      {"failed, timed out",
       enabled_timer,
       run_of("timeout", 0),
       "",
       Screens::current,
       false,
       false,
       {"ended timed out\n"}},
      {"failed, killed",
       enabled_timer,
       run_of("signal", 9),
       "",
       Screens::current,
       false,
       false,
       {"ended killed by signal 9\n"}},
      {"stopped before the run",
       enabled_timer,
       as_bbs + "Result=exit-code\nExecMainStatus=0\nExecMainStartTimestamp=\nExecMainExitTimestamp=\n"
                "InactiveExitTimestamp=@1798884030\nInvocationID=5f1c\n",
       journal_of("5f1c", {"The board in '/srv/bbs/other' is not enabled: enable it"}),
       Screens::current,
       false,
       false,
       {"  last run    " + local_time(last_run_at) + ", 7 min ago: ended before the pair started (exit-code)\n",
        "  cause       The board in '/srv/bbs/other' is not enabled: enable it\n"}},
      {"not enabled, named",
       disabled_timer,
       never_run,
       "",
       Screens::stale,
       true,
       true,
       {"  timer       not enabled\n", "not the current tip\n"}},
      {"screens missing",
       enabled_timer,
       run_of("success", 0),
       "",
       Screens::missing,
       false,
       false,
       {"/plain.asc: missing\n", "/ansi.ans: missing\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board for each case, so that screens written for one case cannot make the next look
    // current.
    Board board(example_board);
    if (c.screens == Screens::current) write_screens(board, hour_at(10, 0, 30));
    if (c.screens == Screens::stale) write_screens(board, hour_at(9, 50, 0));
    RunFacts facts = run_facts_of(board.path(), show_blocks(shown(board, c.timer, c.service)));
    // Joins the journal to the run as run_facts does, but for good runs too, whose journal here is
    // empty. An id that is not in the map yields an empty list, so cause_in_lines gets no lines
    // and the cause stays empty.
    if (facts.last_run && !facts.invocation.empty())
      facts.last_run->cause = cause_in_lines(*facts.last_run, lines_by_invocation(c.journal)[facts.invocation]);
    BoardStatus status = status_of(board.path(), c.named, facts, state_now(board));
    std::string block = status_block(status, now);
    EXPECT_EQ(board_is_well(status), c.well) << block;
    // Compares the whole first line, so extra words after the verdict would fail as well.
    EXPECT_EQ(block.substr(0, block.find('\n')), board.path() + (c.well ? ": well" : ": not well"));
    // The line end in most of the expected texts pins where a line stops: "ended 53 (file not
    // found)" would not match if a file name followed.
    for (const std::string& line : c.lines) EXPECT_NE(block.find(line), std::string::npos) << line << "\n" << block;

    // The JSON says the same, in keys a script reads.
    std::optional<Fields> json = flat_json(status_json(status, now).substr(0, status_json(status, now).size() - 1));
    // The last character, the newline, was cut off before parsing. This has to stop the case on
    // failure, because the lines below dereference the result.
    ASSERT_TRUE(json) << status_json(status, now);
    EXPECT_EQ((*json)["board"], board.path());
    // flat_json hands back true, false and null as their text, so they are compared as strings
    // here and a missing last run is the word "null".
    EXPECT_EQ((*json)["well"], c.well ? "true" : "false");
    EXPECT_EQ((*json)["enabled"], facts.enabled ? "true" : "false");
    EXPECT_EQ((*json)["plain_screen_current"], c.screens == Screens::current ? "true" : "false");
    EXPECT_EQ((*json)["last_run_ending"], facts.last_run ? run_ending(*facts.last_run) : "null");
  }
}

TEST(SageletStatus, TheSummaryNamesTheBoardsThatAreNotWell) {
  // Neither board has a last run. The first is well because it is named, not enabled and has no
  // problem; the second is enabled, and so needs a good run that it lacks.
  BoardStatus well, failed;
  well.board = "/srv/a";
  well.named = true;
  failed.board = "/srv/b";
  failed.enabled = true;
  EXPECT_EQ(status_summary({well}), "1 board: well.\n");
  EXPECT_EQ(status_summary({well, well}), "2 boards: all well.\n");
  EXPECT_EQ(status_summary({well, failed}), "2 boards: 1 well, 1 not (/srv/b).\n");
  EXPECT_EQ(status_summary({failed}), "1 board: not well.\n");
  EXPECT_EQ(status_summary({}), "No board is enabled.\n");
}

TEST(SageletStatus, AScreenIsCurrentWithTheTipOfTheLastTimersRun) {
  // Before 10:15:30's run the screen still holds 10:00:30's tip; just
  // after it, either; just after midnight, 23:45:30's.
  struct Moment {
    int h, m, s;
    // In the order current_hours gives them: the moment itself, then the timer's runs from the
    // latest back. At 10:15:35 the run of 10:15:30 may still be writing, so 10:00:30 stays
    // allowed; at 10:15:10 that run is still to come.
    std::vector<float> hours;
  } moments[] = {
      {10, 7, 0, {hour_at(10, 7, 0), hour_at(10, 0, 30)}},
      {10, 15, 10, {hour_at(10, 15, 10), hour_at(10, 0, 30)}},
      {10, 15, 35, {hour_at(10, 15, 35), hour_at(10, 15, 30), hour_at(10, 0, 30)}},
      {0, 0, 5, {hour_at(0, 0, 5), hour_at(23, 45, 30)}},
  };
  for (const Moment& moment : moments)
    EXPECT_EQ(current_hours(
                  platform::ClockReading{.hours = moment.h, .minutes = moment.m, .seconds = moment.s, .hundredths = 0}),
              moment.hours)
        << moment.h << ":" << moment.m << ":" << moment.s;
}

TEST(SageletStatus, ABoardThatCannotBeReadSaysWhy) {
  Board no_tips(config_bytes(), std::nullopt, false);
  BoardState state = state_now(no_tips);
  EXPECT_EQ(state.problem, "sagelet.dat: File not found");
  EXPECT_GE(state.errors, 1);
  // The configuration can be read, so both screens are known by name even though there are no tips
  // to compare them with.
  ASSERT_EQ(state.screens.size(), 2u);
  EXPECT_FALSE(state.screens[0].current);

  Board no_config(std::nullopt, sample_tips_bytes(), false);
  state = state_now(no_config);
  EXPECT_EQ(state.problem, "sagelet.cfg: File not found");
  // The screens' names come from sagelet.cfg, so without it there are none to list, not two
  // missing ones.
  EXPECT_TRUE(state.screens.empty());
  BoardStatus named = status_of(no_config.path(), true, RunFacts{}, state);
  // Being named is not enough for a board without a run: it must also have been readable.
  EXPECT_FALSE(board_is_well(named));
  EXPECT_NE(status_block(named, now).find("  board       sagelet.cfg: File not found\n"), std::string::npos);
}

TEST(SageletStatus, TheStateCrossesFromTheChildWholeOrNotAtAll) {
  Board board;
  write_screens(board, hour_at(10, 0, 30));
  BoardState state = state_now(board);
  std::string bytes = encoded(state);
  BoardState back = decoded(bytes);
  // Comparing the encoded forms covers every encoded field at once, with no need for an equality
  // operator on BoardState.
  EXPECT_EQ(encoded(back), bytes);
  ASSERT_EQ(back.screens.size(), 2u);
  EXPECT_TRUE(back.screens[1].current);
  EXPECT_EQ(back.screens[1].path, board.path() + "/ansi.ans");
  // In turn: the last byte cut off, a surplus item after the end, a length of 99 with nothing
  // behind it, and no length at all. Each must throw instead of giving a partly filled state.
  for (std::string bad : {bytes.substr(0, bytes.size() - 1), bytes + "1:x", std::string("99:"), std::string("x")})
    EXPECT_THROW(decoded(bad), std::runtime_error) << bad;
}

TEST(SystemdRecords, UnitNamesAndBoardsAsSystemdEscapesThem) {
  // systemd writes "/" as "-", so a real dash has to be escaped: /srv/my-board becomes
  // srv-my\x2dboard. The others try a space, a dot, bytes beyond ASCII, and the root directory,
  // which has no name of its own to escape.
  const char* boards[] = {"/srv/bbs/tips", "/srv/my-board", "/home/a b/.tips", "/srv/t\xC3\xA9", "/"};
  for (const char* board : boards) {
    std::string instance = instance_of_board(board);
    EXPECT_EQ(board_of_unit("sagelet@" + instance + ".timer"), board);
    RunResult result = run({"systemd-escape", "--path", board});
    // Where systemd-escape is absent or fails, the round trip above is the check that remains.
    if (result.status == 0) {
      EXPECT_EQ(instance + "\n", result.output) << board;
    }
  }
  // enabled_boards relies on this to pass over the timers of other programs in the same directory.
  EXPECT_EQ(board_of_unit("other@srv.timer"), std::nullopt);
}

TEST(SystemdRecords, ShowBlocksAndTheirTimes) {
  std::vector<Fields> blocks = show_blocks("Id=a.timer\nUnitFileState=enabled\n\nId=a.service\nUser=\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1]["Id"], "a.service");
  EXPECT_EQ(blocks[1]["User"], "");
  EXPECT_EQ(unix_time("@1798884030"), 1798884030);
  EXPECT_EQ(unix_time(""), std::nullopt);
  EXPECT_EQ(unix_time("Sat 2027-01-02 10:00:30 UTC"), 1798884030);
  // Zero is a known time and must stay distinct from nullopt, which stands for an empty or
  // unreadable one.
  EXPECT_EQ(unix_time("Thu 1970-01-01 00:00:00 UTC"), 0);
  // The last second of a leap day; the next, 1709251200, begins 1 March.
  EXPECT_EQ(unix_time("Tue 2024-02-29 23:59:59 UTC"), 1709251199);
  // Refused, because reading it as UTC would put the run an hour, 3600 seconds, too late.
  EXPECT_EQ(unix_time("Sat 2027-01-02 10:00:30 CET"), std::nullopt);
}

TEST(SystemdRecords, JournalLinesByInvocation) {
  // A message that is no UTF-8 comes as an array of its bytes.
  std::string journal = journal_of("a", {"The run failed:", "x\\u00e9\\\"y\\nsecond"}) +
                        "{\"MESSAGE\":[104,105,255],\"_SYSTEMD_INVOCATION_ID\":\"b\"}\n"
                        "not json\n"
                        "{\"MESSAGE\":\"no id\"}\n";
  std::map<std::string, std::vector<std::string>> lines = lines_by_invocation(journal);
  EXPECT_EQ(lines["a"], (std::vector<std::string>{"The run failed:", "x\xC3\xA9\"y", "second"}));
  EXPECT_EQ(lines["b"], (std::vector<std::string>{"hi\xFF"}));
  // The line that is not JSON and the entry without an invocation are skipped without spoiling
  // their neighbours, and leave no entry under an empty id.
  EXPECT_EQ(lines.size(), 2u);
  // An object left open, text after its end, a number too large for a byte, and a high surrogate
  // with no low one after it.
  for (const char* bad : {"{\"a\":\"b\"", "{\"a\":\"b\"} x", "{\"a\":[300]}", "{\"a\":\"\\ud800\\u0041\"}"})
    EXPECT_EQ(flat_json(bad), std::nullopt) << bad;
}

// Leaves result empty and at unset, since the log holds the time as text and no systemd result.
LastRun logged(std::string at_text, int status = 0, std::string cause = "") {
  LastRun run;
  run.at_text = std::move(at_text);
  run.status = status;
  run.cause = std::move(cause);
  return run;
}

TEST(WindowsLog, TheLastRunOfTheLog) {
  // The date order, decimal mark and padding differ between the logs, so the time is expected back
  // exactly as written. After "failed, then mended" the old finding must not cling to the later
  // good run, and a status line with no time before it is not a run.
  struct LogCase {
    const char* name;
    std::string log;
    std::optional<LastRun> run;
  } cases[] = {
      {"good", "Sat 01/02/2027 10:00:30.12 status 0\r\n", logged("Sat 01/02/2027 10:00:30.12")},
      {"failed, then the check",
       "02.01.2027  9:45:30,05 status 0\r\n"
       "02.01.2027 10:00:30,12 status 53, the run failed:\r\n"
       "sagelet.dat: error: missing; a run ends with 53 (File not found)\r\n"
       "1 error found.\r\n",
       logged("02.01.2027 10:00:30,12", 53, "sagelet.dat: error: missing; a run ends with 53 (File not found)")},
      {"failed, then mended",
       "02.01.2027 10:00:30,12 status 53, the run failed:\r\nsagelet.dat: error: missing\r\n"
       "02.01.2027 10:15:30,12 status 0\r\n",
       logged("02.01.2027 10:15:30,12")},
      {"empty", "", std::nullopt},
      {"no run", "status 0, the run failed:\r\nsomething else\r\n", std::nullopt},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<LastRun> run = last_run_in_log(c.log);
    // Once both are known to agree, the check of run alone is enough before either is
    // dereferenced.
    ASSERT_EQ(run.has_value(), c.run.has_value());
    if (!run) continue;
    EXPECT_EQ(run->at_text, c.run->at_text);
    EXPECT_EQ(run->status, c.run->status);
    EXPECT_EQ(run->cause, c.run->cause);
    EXPECT_EQ(run->at, std::nullopt);
  }
  // With an empty result the ending rests on the status and the cause.
  EXPECT_EQ(run_ending(logged("02.01.2027 10:00:30,12", 53, "sagelet.dat: error: missing")),
            "53 (file not found: sagelet.dat)");
}

// Runs the built tool as a process of its own, so the exit status and printed text are those a
// script would get.
RunResult status(const std::vector<std::string>& words) {
  std::vector<std::string> command = {SAGELET_TOOL, "status"};
  command.insert(command.end(), words.begin(), words.end());
  return run(command);
}

TEST(SageletStatus, TheCommandsStatusAndJson) {
  Board board;
  Board other;
  // Without its configuration the second board cannot be read, which makes it not well although it
  // is named.
  other.remove("sagelet.cfg");
  RunResult well = status({board.path()});
  EXPECT_EQ(well.status, 0) << well.output << well.errors;
  EXPECT_NE(well.output.find("\n1 board: well.\n"), std::string::npos) << well.output;
  RunResult not_well = status({board.path(), other.path()});
  // One board that is not well is enough for exit status 1, whatever the others are; 2 is kept for
  // a wrong command line, as the last check shows.
  EXPECT_EQ(not_well.status, 1) << not_well.output << not_well.errors;
  EXPECT_NE(not_well.output.find("2 boards: 1 well, 1 not (" + other.path() + ").\n"), std::string::npos)
      << not_well.output;
  RunResult json = status({"--json", board.path(), other.path()});
  EXPECT_EQ(json.status, 1);
  std::vector<Fields> objects;
  std::size_t at = 0;
  // Each line must parse as an object, so a summary line after the JSON would fail here.
  while (at < json.output.size()) {
    std::size_t end = json.output.find('\n', at);
    std::optional<Fields> object = flat_json(json.output.substr(at, end - at));
    ASSERT_TRUE(object) << json.output;
    objects.push_back(*object);
    at = end + 1;
  }
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]["well"], "true");
  // An unreadable board still gets its own object, in the order given, so a script can see the
  // reason.
  EXPECT_EQ(objects[1]["problem"], "sagelet.cfg: File not found");
  EXPECT_EQ(status({"--bogus"}).status, 2);
}

}  // namespace

}  // namespace sagelet
