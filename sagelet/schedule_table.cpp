/*
 * Turns the engine's schedule, which runs slot by slot through the day, into a table with one row
 * for each tip, and offers it as the schedule command. The times come from the engine alone and
 * the first lines from the board, so a board whose tips cannot be loaded still gets the times,
 * followed by the reason and a failing status. clock_time also words the times in show's messages.
 */
#include "sagelet/schedule_table.h"

#include <cmath>

#include "sagelet/command.h"
#include "sagelet/output.h"
#include "sagelet/run_board.h"
#include "sagelet/text_display.h"
#include "textio/run_time_error.h"
#include "tipengine/schedule.h"

namespace sagelet {

namespace {

void append_two_digits(std::string& text, long value) {
  if (value < 10) text += '0';
  text += std::to_string(value);
}

}  // namespace

// Rounds to whole seconds before splitting, because a float seldom holds a decimal fraction
// exactly: 23.99 hours comes to just under 86364 seconds, which cutting off would show as 23:59:23
// instead of 23:59:24. Without seconds the minute is cut, not rounded.
std::string clock_time(float hours, bool with_seconds) {
  long seconds = std::lround(static_cast<double>(hours) * 3600.0);
  std::string text;
  append_two_digits(text, seconds / 3600);
  text += ':';
  append_two_digits(text, seconds / 60 % 60);
  if (with_seconds) {
    text += ':';
    append_two_digits(text, seconds % 60);
  }
  return text;
}

namespace {

std::string first_line(const TipTable& tips, int tip) {
  std::string_view line = tips.line(first_line_of_tip(tip));
  // For a line of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves
  // an empty line.
  line = line.substr(0, line.find_last_not_of(' ') + 1);
  return shown_text(line);
}

}  // namespace

std::string schedule_table(const TipTable* tips) {
  std::string starts[tip_count];
  std::string notes;
  for (const ScheduleSlot& slot : schedule) {
    // Tips count from 1, the array from 0.
    std::string& times = starts[tip_of_slot(slot) - 1];
    if (!times.empty()) times += ' ';
    times += clock_time(slot.lower_bound, false);
    // Quarter hours are exact in binary floating point, so comparing for equality is sound here
    // and only a slot cut short gets a note.
    if (slot.upper_bound != slot.lower_bound + slot_hours) {
      notes += "The quarter hour from " + clock_time(slot.lower_bound, false) + " ends at " +
               clock_time(slot.upper_bound, true) + ": a run from then to midnight shows no tip.\n";
    }
  }
  std::string table = "Tip  Shown from (each time for a quarter hour)";
  if (tips) {
    // Pads the heading to where the first lines start: 5 for the number, 8 times of 5 characters
    // with 7 blanks between (47), and 2 more make 54. This relies on every tip having as many
    // starts as tip 1.
    table.resize(5 + starts[0].size() + 2, ' ');
    table += "First line";
  }
  table += '\n';
  for (int tip = 1; tip <= tip_count; ++tip) {
    table += (tip < 10 ? "  " : " ") + std::to_string(tip) + "  " + starts[tip - 1];
    if (tips) table += "  " + first_line(*tips, tip);
    table += '\n';
  }
  table += notes;
  table += "A run exactly on a quarter hour (hh:00:00.00, hh:15:00.00, hh:30:00.00, hh:45:00.00) shows no tip.\n";
  return table;
}

namespace {

// The help speaks of the twelve tips in words.
static_assert(tip_count == 12, "say the new number of tips in the help text");

constexpr std::string_view schedule_help =
    "Usage: sagelet schedule [--user NAME] [DIR]\n"
    "Lists the twelve tips with the starts of the quarter hours in which each\n"
    "is shown and the first line of each tip from sagelet.dat in DIR.\n"
    "\n"
    "      --user NAME  as root, read the board with NAME's rights (needed where\n"
    "                   more than one user may change it)\n";

constexpr Option schedule_options[] = {{"--user", true}};

int run_schedule(const Call& call) {
  return on_board(call, [&] {
    if (refuse_odd_input(call.command, tips_file_name)) return 1;
    try {
      TipTable tips = load_tips();
      print(schedule_table(&tips));
      return 0;
    } catch (const RunTimeError& error) {
      print(schedule_table(nullptr));
      // The table must be out before the complaint goes to the other stream, or the two could
      // appear in the wrong order.
      flush_output();
      return board_failure(call.command, tips_file_name, error);
    }
  });
}

}  // namespace

const Command schedule_command{.name = "schedule",
                               .summary = "list the twelve tips and the times each is shown",
                               .help = schedule_help,
                               .options = schedule_options,
                               .run = run_schedule};

}  // namespace sagelet
