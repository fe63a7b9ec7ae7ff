// sagelet check: the report of what the board's rules (board_rules.h) find.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/accounts.h"
#include "platform/terminal.h"
#include "sagelet/board_rules.h"
#include "sagelet/command.h"
#include "sagelet/run_board.h"
#include "tipengine/tip_config.h"
#ifndef _WIN32
#include "sagelet/enable.h"
#endif
#include "sagelet/output.h"

namespace sagelet {

namespace {

constexpr std::string_view check_help =
    "Usage: sagelet check [--strict] [--verbose] [--user NAME] [DIR]\n"
    "Reads sagelet.cfg and sagelet.dat in DIR (default: the current directory)\n"
    "as SGLT10-1 and SGLT10-2 read them and reports, one line for each, what\n"
    "will make a run go wrong or look wrong, with the file and line number.\n"
    "\n"
    "Errors make a run fail or show wrongly; warnings are what callers see\n"
    "otherwise than meant, or a risk to the board.\n"
    "\n"
    "Exit status: 0 when there are no errors (warnings alone leave it 0), 1 when\n"
    "there are, 2 on a usage error. Output is coloured on a terminal unless\n"
    "NO_COLOR is set to something.\n"
    "\n"
    "      --strict   end with status 1 on warnings too\n"
    "      --verbose  every finding; else those of one kind in a file past\n"
    "                 the first three are summed up in one line\n"
    "      --user NAME\n"
    "                 as root, read the board with NAME's rights (needed where\n"
    "                 more than one user may change it)\n"
    "  -h, --help     show this help and end\n";

constexpr Option check_options[] = {{"--strict", false}, {"--verbose", false}, {"--user", true}};

int run_check(const Call& call) {
  // Root's check speaks for the pair as the timer runs it: check_board
  // takes 0 for the board's owner, who is root only on root's own board
  // (another user's board is read in a child with the owner's rights).
  std::optional<std::uint32_t> runs_as;
#ifndef _WIN32
  if (platform::running_as_root()) runs_as = 0;
#endif
  bool colour = platform::output_is_terminal() && colour_wanted();
  OpenBoard board = open_board(call.board, call.command);
  // Root's check of an enabled board holds its drop-in, root's alone to
  // read, to what enable would write now.
  std::optional<std::string> drop_in, written;
#ifndef _WIN32
  if (runs_as && call.board.root.empty()) {
    written = enabled_drop_in(board.path);
    if (written) drop_in = drop_in_of(board.path);
  }
#endif
  return on_board(board, [&] {
    // A line read never holds a line end: this one says that sagelet.cfg
    // was not read whole.
    TipConfig config;
    config.plain_screen_path = "\n";
    std::vector<Finding> findings = check_board(call.board, runs_as, &config);
#ifndef _WIN32
    if (written && config.plain_screen_path != "\n") {
      std::vector<Finding> sandbox = drop_in_findings(board.path, *drop_in, *written, config);
      findings.insert(findings.end(), sandbox.begin(), sandbox.end());
    }
#endif
    print(findings_report(findings, call.board.prefix(), colour, call.has("--verbose")));
    return has_errors(findings) || (call.has("--strict") && !findings.empty()) ? 1 : 0;
  });
}

}  // namespace

const Command check_command{.name = "check",
                            .summary = "report what will make a run go wrong or look wrong",
                            .help = check_help,
                            .options = check_options,
                            .run = run_check};

}  // namespace sagelet
