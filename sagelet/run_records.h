// What systemd and the Windows task's log keep of a board's runs, read from
// their plain text and JSON: the thin layer sagelet status reads them by,
// so that tests can feed it what systemctl, journalctl and the log give.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sagelet/status_report.h"

namespace sagelet {

using Fields = std::map<std::string, std::string, std::less<>>;

// systemctl show's properties of several units: one set of KEY=VALUE lines
// for each unit, in the order named, a blank line between.
std::vector<Fields> show_blocks(std::string_view text);

// The board directory of a unit's instance ("sagelet@srv-bbs-tips.timer":
// "/srv/bbs/tips", as systemd-escape --unescape --path gives it); nullopt
// for a unit that is no board's.
std::optional<std::string> board_of_unit(std::string_view unit);

// The instance name systemd gives a board directory's units
// ("/srv/bbs/tips": "srv-bbs-tips"), as systemd-escape --path does.
std::string instance_of_board(std::string_view board);

// A time as systemctl gives it, with --timestamp=unix ("@1798789530") or,
// for the properties it keeps to its own form, in UTC
// ("Sat 2027-01-02 10:15:30 UTC"): seconds since 1970; nullopt when empty,
// unset or in another form.
std::optional<std::int64_t> unix_time(std::string_view text);

// The last run that a service's properties (Result, ExecMainStatus,
// ExecMainStartTimestamp, ExecMainExitTimestamp, InactiveExitTimestamp,
// InvocationID) tell; nullopt when it
// has not run since the system started.
std::optional<LastRun> last_run_of_service(const Fields& service);

// A line that holds one JSON object whose values are strings, numbers,
// booleans, null or arrays of byte numbers (journalctl -o json): its keys
// and values, strings unescaped, arrays of bytes as their bytes, other
// values as written. nullopt for a line that is not one.
std::optional<Fields> flat_json(std::string_view line);

// The lines of each invocation in journalctl -o json's output, by the
// invocation's ID (_SYSTEMD_INVOCATION_ID), in order.
std::map<std::string, std::vector<std::string>> lines_by_invocation(std::string_view journal);

// The first finding the check reported in a run's lines
// ("sagelet.dat: error: missing; ..."); "" when there is none.
std::string first_finding(const std::vector<std::string>& lines);

// The cause of a failed run in its lines: the check's first finding, or for
// a run stopped before the pair started, the first line it left.
std::string cause_in_lines(const LastRun& run, const std::vector<std::string>& lines);

// The last run that sagelet-run.cmd's log (sagelet.log) tells: its date and
// time as the log wrote them, its status and, after a failed run, the first
// finding of the check it ran; nullopt when the log tells none.
std::optional<LastRun> last_run_in_log(std::string_view log);

// What the system keeps of one board's timer and its last run.
struct RunFacts {
  bool enabled = false;
  std::string runs_as;  // "user:group" from the drop-in; "" when none names one
  std::optional<std::int64_t> next;
  std::optional<LastRun> last_run;
  std::string invocation;           // the last run's InvocationID, to find its lines in the journal
  std::vector<std::string> unread;  // what could not be read, and why
  bool units_read = true;           // false: whom it runs as and its last run are not known
};

// The facts of the board's units among systemctl show's blocks of
// sagelet@INSTANCE.timer and .service (found by their Id).
RunFacts run_facts_of(std::string_view board, const std::vector<Fields>& blocks);

}  // namespace sagelet
