/*
 * Turns the facts gathered about a board into a block of text for a sysop, a line of JSON, or the
 * summary that closes a report. All three take their verdict from board_is_well, and block and
 * JSON share the wording of run_ending, so they agree on a board. The present time comes in as
 * seconds since the epoch, which lets one report measure its ages from one moment. A fact that is
 * not known becomes a phrase or a missing line in the block, and in most JSON keys null.
 */
#include "sagelet/status_report.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "sagelet/text_display.h"
#include "textio/run_time_error.h"

namespace sagelet {

namespace {

// A span of time as a sysop reads it: "40 s", "12 min", "3 h", "2 days".
std::string span(std::int64_t seconds) {
  if (seconds < 0) seconds = -seconds;
  // Rounds to the nearest unit, and each limit lies high enough that the next unit starts at 2: 89
  // gives "89 s", 90 gives (90 + 30) / 60 = "2 min", 5400 gives "2 h" and 172800 "2 days". No
  // singular is needed.
  if (seconds < 90) return std::to_string(seconds) + " s";
  if (seconds < 90 * 60) return std::to_string((seconds + 30) / 60) + " min";
  if (seconds < 48 * 3600) return std::to_string((seconds + 1800) / 3600) + " h";
  return std::to_string((seconds + 43200) / 86400) + " days";
}

std::string ago(std::int64_t at, std::int64_t now) {
  // span drops the sign, so the direction is settled here. Equal times read as "0 s ago".
  return at > now ? std::string("in ").append(span(at - now)) : span(now - at) + " ago";
}

// The exit statuses systemd gives a run it could not start (systemd.exec(5)).
std::string start_failure(int status) {
  switch (status) {
    case 200:
      return "systemd could not enter the board directory";
    case 203:
      return "systemd could not start SGLT10-1.EXE";
    case 217:
      return "systemd found no user to run as";
    default:
      return "systemd could not start the run";
  }
}

// An empty result leaves the verdict to the status. Both must agree: "exit-code" with status 0 is
// not a good end, as the pair never started.
bool ended_well(const LastRun& run) { return (run.result.empty() || run.result == "success") && run.status == 0; }

bool screens_current(const BoardStatus& board) {
  // Without any known screen nothing can be called current; the loop alone would return true.
  if (board.screens.empty()) return false;
  for (const ScreenState& screen : board.screens) {
    if (!screen.current) return false;
  }
  return true;
}

std::string screen_word(const BoardStatus& board, const ScreenState& screen) {
  // The order counts: a missing screen gives its own reason before its contents are judged, and
  // "stale" is kept for an enabled board, whose timer should have renewed the file.
  if (!screen.present) return screen.problem;
  if (screen.current) return "current";
  // Without the tips there are no bytes to hold it against.
  if (!board.problem.empty()) return "not told: the board cannot be read";
  return board.enabled ? "stale" : "not the current tip";
}

std::string json_string(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control
    // character. As unsigned it is copied as it is, so UTF-8 text stays whole.
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The value is worked out before the call even when it is not known, so callers guard each
// optional with a condition of their own before they read it.
std::string json_or_null(bool known, const std::string& value) { return known ? value : "null"; }

// A moment as RFC 3339 in local time: "2027-01-02T09:45:30+00:00".
std::string rfc3339(std::int64_t at) {
  std::time_t moment = static_cast<std::time_t>(at);
  std::tm local = *std::localtime(&moment);
  char text[40];
  std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // strftime's offset is +hhmm; RFC 3339's is +hh:mm.
  if (size < 5 || (text[size - 5] != '+' && text[size - 5] != '-')) return std::string(text, size);
  // Sets the colon before the last two digits: +0530 becomes +05:30. Text without an offset has
  // already been returned unchanged.
  return std::string(text, size - 2) + ":" + std::string(text + size - 2, 2);
}

}  // namespace

std::string local_time(std::int64_t at) {
  std::time_t moment = static_cast<std::time_t>(at);
  std::tm local = *std::localtime(&moment);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
}

std::string run_ending(const LastRun& run) {
  // The result is looked at before the status, because it decides what the number means: here a
  // signal, further down an exit status.
  if (run.result == "signal" || run.result == "core-dump")
    return std::string("killed by signal ").append(std::to_string(run.status));
  if (run.result == "timeout") return "timed out";
  if (run.result == "oom-kill") return "killed for want of memory";
  if (run.result != "" && run.result != "success" && run.result != "exit-code") return run.result;
  if (run.status == 0) return run.result == "exit-code" ? "before the pair started (exit-code)" : "0";
  std::string why;
  // Statuses from 200 are read as systemd's own; lower ones are error codes of the programs. So
  // 203 names the start that failed, while 62 with a cause "sagelet.cfg: ..." reads "62 (input
  // past end of file: sagelet.cfg)".
  if (run.status >= 200) {
    why = start_failure(run.status);
  } else {
    std::string_view message = error_message(static_cast<ErrorCode>(run.status));
    why = message;
    // "File not found" reads as "file not found" within a sentence.
    if (!why.empty() && !(why.size() > 1 && std::isupper(static_cast<unsigned char>(why[1]))))
      why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    std::size_t colon = run.cause.find(':');
    if (colon != std::string::npos && colon > 0) why.append(": ").append(run.cause.substr(0, colon));
  }
  return std::to_string(run.status) + " (" + why + ")";
}

bool board_is_well(const BoardStatus& board) {
  // A board named but not enabled is well when it can be read at all.
  if (!board.enabled) return board.named && board.problem.empty();
  // Findings of the check do not count here: a board with warnings is still well if its last run
  // succeeded and its screens are current.
  return board.last_run && ended_well(*board.last_run) && screens_current(board);
}

std::string status_block(const BoardStatus& board, std::int64_t now) {
  std::string block = shown_name(board.board) + ": " + (board_is_well(board) ? "well" : "not well") + "\n";
  auto line = [&](std::string_view label, const std::string& text) {
    std::string padded(label);
    padded.resize(12, ' ');
    block.append("  ").append(padded).append(text).append("\n");
  };
  // Whether the units could be read is asked first, since an empty user means "none named" only if
  // they were.
  line("runs as", !board.units_read        ? "not known"
                  : !board.runs_as.empty() ? shown_name(board.runs_as)
                  : board.enabled          ? "a transient user of its own: no drop-in names one (sagelet enable)"
                                           : "no one: no drop-in names a user");
  std::string timer = board.enabled ? "enabled" : "not enabled";
  if (board.next) timer += "; next run " + local_time(*board.next) + ", " + ago(*board.next, now);
  line("timer", timer);
  if (!board.last_run) {
    line("last run", board.units_read ? "none known" : "not known");
  } else {
    const LastRun& run = *board.last_run;
    // A time that could not be turned into a moment is shown as the text it came in, without an
    // age.
    std::string when = run.at ? local_time(*run.at) + ", " + ago(*run.at, now) : shown_name(run.at_text);
    line("last run", when + (when.empty() ? "" : ": ") + "ended " + run_ending(run));
    if (!run.cause.empty()) line("cause", shown_name(run.cause));
  }
  if (!board.problem.empty()) line("board", shown_name(board.problem));
  for (const ScreenState& screen : board.screens) {
    std::string age = screen.changed ? span(now - *screen.changed) + " old, " : "";
    line("screen", shown_name(screen.path) + ": " + age + screen_word(board, screen));
  }
  // Both counts must be known. With 0 and 1 the line reads "no errors, 1 warning", followed by the
  // command that lists them.
  if (board.errors && board.warnings) {
    auto counted = [](int n, const char* what) {
      return (n == 0 ? std::string("no") : std::to_string(n)) + " " + what + (n == 1 ? "" : "s");
    };
    line("check",
         counted(*board.errors, "error") + ", " + counted(*board.warnings, "warning") +
             (*board.errors || *board.warnings ? std::string(" (sagelet check ").append(shown_name(board.board)) + ")"
                                               : ""));
  }
  for (const std::string& unread : board.unread) line("not read", shown_name(unread));
  return block;
}

std::string status_json(const BoardStatus& board, std::int64_t now) {
  std::string json = std::string("{\"board\":").append(json_string(board.board));
  auto key = [&](const char* name, const std::string& value) {
    // Each key brings its own leading comma, so "board" has to be written first, without one.
    json.append(",\"").append(name).append("\":").append(value);
  };
  key("runs_as", json_or_null(!board.runs_as.empty(), json_string(board.runs_as)));
  key("enabled", board.enabled ? "true" : "false");
  key("next_run", json_or_null(board.next.has_value(), board.next ? json_string(rfc3339(*board.next)) : ""));
  const LastRun* run = board.last_run ? &*board.last_run : nullptr;
  std::string at = run ? (run->at ? rfc3339(*run->at) : run->at_text) : "";
  key("last_run", json_or_null(run && !at.empty(), json_string(at)));
  key("last_run_status", json_or_null(run != nullptr, run ? std::to_string(run->status) : ""));
  key("last_run_ending", json_or_null(run != nullptr, run ? json_string(run_ending(*run)) : ""));
  key("last_run_cause", json_or_null(run && !run->cause.empty(), run ? json_string(run->cause) : ""));
  const char* names[] = {"plain_screen", "ansi_screen"};
  // The screens are told apart by position alone: the first is the plain one, the second the ANSI
  // one. If one is absent its path and age are null, but its _current key is false.
  for (std::size_t i = 0; i < 2; ++i) {
    const ScreenState* screen = i < board.screens.size() ? &board.screens[i] : nullptr;
    std::string name = names[i];
    key(name.c_str(), json_or_null(screen != nullptr, screen ? json_string(screen->path) : ""));
    bool aged = screen && screen->changed;
    key((name + "_age").c_str(), json_or_null(aged, aged ? std::to_string(now - *screen->changed) : ""));
    key((name + "_current").c_str(), screen && screen->current ? "true" : "false");
  }
  // The 0 is only a filler for the unused argument; an unknown count comes out as null, not 0.
  key("errors", json_or_null(board.errors.has_value(), std::to_string(board.errors.value_or(0))));
  key("warnings", json_or_null(board.warnings.has_value(), std::to_string(board.warnings.value_or(0))));
  key("problem", json_or_null(!board.problem.empty(), json_string(board.problem)));
  std::string unread;
  for (const std::string& what : board.unread) unread += (unread.empty() ? "" : "; ") + what;
  key("unread", json_or_null(!unread.empty(), json_string(unread)));
  key("well", board_is_well(board) ? "true" : "false");
  return json + "}\n";
}

std::string status_summary(const std::vector<BoardStatus>& boards) {
  if (boards.empty()) return "No board is enabled.\n";
  std::string not_well;
  std::size_t well = 0;
  for (const BoardStatus& board : boards) {
    if (board_is_well(board))
      ++well;
    else
      not_well += (not_well.empty() ? "" : ", ") + shown_name(board.board);
  }
  std::string count = std::to_string(boards.size()) + (boards.size() == 1 ? " board: " : " boards: ");
  if (not_well.empty()) return count + (boards.size() == 1 ? "well" : "all well") + ".\n";
  if (boards.size() == 1) return count + "not well.\n";
  // Reached with two boards or more, at least one not well: "3 boards: 2 well, 1 not (NAME)."
  return count + std::to_string(well) + " well, " + std::to_string(boards.size() - well) + " not (" + not_well + ").\n";
}

}  // namespace sagelet
