// The timers, services and journal of the boards, read as systemctl and
// journalctl give them: one systemctl call for every board's units and one
// journalctl call for every failed run, however many boards there are.
#include <filesystem>
#include <set>

#include "platform/accounts.h"
#include "platform/process.h"
#include "sagelet/status_sources.h"

namespace {

// As sd_booted(3) tells it.
bool systemd_running() { return std::filesystem::is_directory("/run/systemd/system"); }

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
    std::size_t end = line.find_first_of(" \t", at);
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

const char* const show_properties =
    "Id,UnitFileState,NextElapseUSecRealtime,User,Group,DynamicUser,Result,ExecMainStatus,ExecMainCode,"
    "ExecMainStartTimestamp,ExecMainExitTimestamp,InactiveExitTimestamp,InvocationID";

}  // namespace

std::optional<std::vector<std::string>> enabled_boards(std::string& why) {
  if (!systemd_running()) {
    why = "systemd is not running: no timer can be read";
    return std::nullopt;
  }
  std::string listed;
  if (platform::run_and_wait(
          {"systemctl", "list-units", "--all", "--plain", "--no-legend", "--no-pager", "--type=timer", "sagelet@*"},
          &listed) != 0) {
    why = "systemctl list-units failed";
    return std::nullopt;
  }
  std::vector<std::string> candidates;
  std::size_t at = 0;
  while (at < listed.size()) {
    std::size_t end = listed.find('\n', at);
    if (end == std::string::npos) end = listed.size();
    std::vector<std::string> words = words_of(listed.substr(at, end - at));
    if (!words.empty() && board_of_unit(words[0])) candidates.push_back(*board_of_unit(words[0]));
    at = end + 1;
  }
  // A timer stays loaded for a while once disabled: only the enabled count.
  std::vector<std::string> boards;
  std::vector<RunFacts> facts = run_facts(candidates);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (facts[i].enabled) boards.push_back(candidates[i]);
  }
  return boards;
}

std::vector<RunFacts> run_facts(const std::vector<std::string>& boards) {
  std::vector<RunFacts> facts(boards.size());
  if (boards.empty()) return facts;
  if (!systemd_running()) {
    for (RunFacts& board : facts) board.unread.push_back("the timer: systemd is not running");
    return facts;
  }
  // A timer's next run keeps systemctl's own form of a time: in UTC it has
  // one meaning.
  std::vector<std::string> words = {"env",        "TZ=UTC", "systemctl",    "show", "--timestamp=unix",
                                    "--no-pager", "-p",     show_properties};
  for (const std::string& board : boards) {
    std::string unit = "sagelet@" + instance_of_board(board);
    words.push_back(unit + ".timer");
    words.push_back(unit + ".service");
  }
  std::string shown;
  if (platform::run_and_wait(words, &shown) != 0) {
    for (RunFacts& board : facts) board.unread.push_back("the timer: systemctl show failed");
    return facts;
  }
  std::vector<Fields> blocks = show_blocks(shown);
  for (std::size_t i = 0; i < boards.size(); ++i) facts[i] = run_facts_of(boards[i], blocks);

  // The journal, for the failed runs' causes: the lines of their own invocations.
  std::vector<std::string> journal = {"journalctl", "--quiet", "--no-pager", "--output=json",
                                      "--output-fields=MESSAGE,_SYSTEMD_INVOCATION_ID"};
  std::set<std::string> asked;
  for (const RunFacts& board : facts) {
    if (board.last_run && run_ending(*board.last_run) != "0" && !board.invocation.empty() &&
        asked.insert(board.invocation).second)
      journal.push_back("_SYSTEMD_INVOCATION_ID=" + board.invocation);
  }
  if (asked.empty()) return facts;
  std::string entries;
  bool read = platform::run_and_wait(journal, &entries) == 0;
  std::map<std::string, std::vector<std::string>> lines = lines_by_invocation(entries);
  for (RunFacts& board : facts) {
    if (!asked.count(board.invocation)) continue;
    auto found = lines.find(board.invocation);
    if (found != lines.end()) board.last_run->cause = cause_in_lines(*board.last_run, found->second);
    if (!board.last_run->cause.empty()) continue;
    if (!read)
      board.unread.push_back("the journal: journalctl failed");
    else if (!platform::running_as_root())
      board.unread.push_back(
          "the check after the failed run, in the journal: a system unit's journal needs the systemd-journal or adm "
          "group");
  }
  return facts;
}
