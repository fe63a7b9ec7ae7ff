// The timers, services and journal of the boards, read as systemctl and
// journalctl give them: one systemctl call for every board's units and one
// journalctl call for every failed run, however many boards there are.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/accounts.h"
#include "platform/children.h"

#include "sagelet/status_sources.h"

namespace sagelet {

namespace {

// As sd_booted(3) tells it.
bool systemd_running() { return std::filesystem::is_directory("/run/systemd/system"); }

const char* const timer_links = "/etc/systemd/system/timers.target.wants";

// systemctl answers root through systemd's own socket, and anyone else
// only through the system's D-Bus.
bool systemctl_answers() {
  return platform::running_as_root() || std::getenv("DBUS_SYSTEM_BUS_ADDRESS") ||
         std::filesystem::exists("/run/dbus/system_bus_socket");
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
  // A timer is enabled by its link in timers.target.wants (its [Install]
  // section): everyone may read them, with no bus and no systemctl.
  std::vector<std::string> boards;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(timer_links, failed)) {
    std::string name = entry.path().filename().string();
    std::optional<std::string> board = board_of_unit(name);
    if (board && name.size() > 6 && name.substr(name.size() - 6) == ".timer") boards.push_back(*board);
  }
  if (failed) {
    if (failed == std::errc::no_such_file_or_directory) return boards;
    why = std::string(timer_links) + ": " + failed.message();
    return std::nullopt;
  }
  std::sort(boards.begin(), boards.end());
  return boards;
}

std::vector<RunFacts> run_facts(const std::vector<std::string>& boards) {
  std::vector<RunFacts> facts(boards.size());
  if (boards.empty()) return facts;
  if (!systemd_running()) {
    for (RunFacts& board : facts) {
      board.units_read = false;
      board.unread.push_back("the timer: systemd is not running");
    }
    return facts;
  }
  // A timer's next run keeps systemctl's own form of a time: in UTC it has
  // one meaning.
  if (!systemctl_answers()) {
    for (std::size_t i = 0; i < boards.size(); ++i) {
      facts[i].enabled =
          std::filesystem::is_symlink(std::string(timer_links) + "/sagelet@" + instance_of_board(boards[i]) + ".timer");
      facts[i].units_read = false;
      facts[i].unread.push_back(
          "the timer and the last run: systemctl answers a user who is not root only "
          "through D-Bus, which is not running");
    }
    return facts;
  }
  std::vector<std::string> words = {"env",        "TZ=UTC", "systemctl",    "show", "--timestamp=unix",
                                    "--no-pager", "-p",     show_properties};
  for (const std::string& board : boards) {
    std::string unit = "sagelet@" + instance_of_board(board);
    words.push_back(unit + ".timer");
    words.push_back(unit + ".service");
  }
  std::string shown;
  if (platform::run_and_wait(words, &shown) != 0) {
    for (RunFacts& board : facts) {
      board.units_read = false;
      board.unread.push_back("the timer: systemctl show failed");
    }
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

}  // namespace sagelet
