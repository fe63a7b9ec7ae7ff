// sagelet status: every enabled board, or those named, at a glance: whom
// its pair runs as, its timer, its last run and how it ended, whether its
// screens hold the current tip, and what the check finds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/clock.h"
#include "platform/whole_files.h"
#include "sagelet/board_state.h"
#include "sagelet/command.h"
#include "sagelet/output.h"
#include "sagelet/run_board.h"
#include "sagelet/status_report.h"
#include "sagelet/status_sources.h"
#include "sagelet/usage_error.h"
#ifndef _WIN32
#include <unistd.h>
#endif

namespace sagelet {

namespace {

constexpr std::string_view status_help =
    "Usage: sagelet status [--json] [--user NAME] [DIR]...\n"
    "Tells, for every board whose timer is enabled on this system (or for the\n"
    "board directories named, enabled or not), whom its pair runs as, its\n"
    "timer's next run, its last run and how it ended (for a failed run, the\n"
    "first finding of the check after it, from the journal), each screen\n"
    "file's age and whether it holds what the last quarter hour's run should\n"
    "have written, and how many errors and warnings sagelet check finds.\n"
    "A plain user sees the boards whose pair runs as that user, and is told\n"
    "what could not be read.\n"
    "\n"
    "Exit status: 0 when every board is well (its last run ended 0 and its\n"
    "screens are current, or it is not enabled and was named), 1 when one is\n"
    "not, 2 on a usage error.\n"
    "\n"
    "      --json     one JSON object a line for each board, with the keys that\n"
    "                 sagelet(1) lists, and no summary\n"
    "      --user NAME\n"
    "                 as root, read the boards with NAME's rights (needed where\n"
    "                 more than one user may change one)\n"
    "  -h, --help     show this help and end\n";

constexpr Option status_options[] = {{"--json", false}, {"--user", true}};

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The board's own files, read by the rule as every command reads them.
BoardState state_of(const Call& call, const std::string& board, const std::vector<float>& hours) {
  BoardPlace place{.directory = board, .root = "", .user = call.board.user};
  std::optional<std::uint32_t> runs_as;
#ifndef _WIN32
  if (platform::running_as_root()) runs_as = 0;
#endif
  try {
    OpenBoard opened = open_board(place, call.command);
    if (!opened.rights) return read_board_state(place, opened.path, hours, runs_as);
    return decoded(in_board(opened, [&] { return encoded(read_board_state(place, opened.path, hours, runs_as)); }));
  } catch (const UsageError& error) {
    return BoardState{.problem = error.message, .screens = {}, .errors = {}, .warnings = {}};
  } catch (const std::exception& error) {
    return BoardState{.problem = error.what(), .screens = {}, .errors = {}, .warnings = {}};
  }
}

// The boards named, as absolute paths: the first one entered must not
// change where the next is found.
std::vector<std::string> named_boards(const Call& call) {
  std::vector<std::string> boards;
  for (const std::string& directory : call.directories) {
    std::string path = platform::name_of(std::filesystem::absolute(platform::path_of(directory)).lexically_normal());
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    boards.push_back(path);
  }
  return boards;
}

#ifndef _WIN32
// As a plain user: the boards whose pair runs as that user, or where that
// is not known, the user's own.
bool runs_as_us(const std::string& board, const RunFacts& facts) {
  if (platform::running_as_root()) return true;
  if (facts.runs_as.empty()) return platform::file_facts(board).owner == ::getuid();
  return facts.runs_as.substr(0, facts.runs_as.find(':')) == platform::user_name_of(::getuid());
}
#endif

int run_status(const Call& call) {
  bool json = call.has("--json");
  std::vector<std::string> boards = named_boards(call);
  bool named = !boards.empty();
  if (!named) {
    std::string why;
    std::optional<std::vector<std::string>> enabled = enabled_boards(why);
    if (!enabled) {
      complain(call.command, why);
      return 1;
    }
    boards = *enabled;
  }
  std::vector<RunFacts> facts = run_facts(boards);
  // The clock is read once, as a run reads it.
  std::vector<float> hours = current_hours(platform::read_clock());
  std::int64_t now = now_seconds();

  std::vector<BoardStatus> shown;
  for (std::size_t i = 0; i < boards.size(); ++i) {
#ifndef _WIN32
    if (!named && !runs_as_us(boards[i], facts[i])) continue;
#endif
    BoardStatus board = status_of(boards[i], named, facts[i], state_of(call, boards[i], hours));
    if (!json && !shown.empty()) print("\n");
    print(json ? status_json(board, now) : status_block(board, now));
    shown.push_back(board);
  }
  if (!json && !shown.empty()) print("\n");
  if (!json) print(status_summary(shown));
  for (const BoardStatus& board : shown) {
    if (!board_is_well(board)) return 1;
  }
  return 0;
}

}  // namespace

const Command status_command{.name = "status",
                             .summary = "tell whether each board's screens are being written, and why not",
                             .help = status_help,
                             .options = status_options,
                             .run = run_status,
                             .many_boards = true};

}  // namespace sagelet
