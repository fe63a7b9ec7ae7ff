/*
 * Makes the screen file of a run in memory, with the screen writers themselves, and prints it for
 * a UTF-8 terminal or saves it as a PNG picture. The words of the call are checked first, then the
 * board is entered and read, and only then is the hour settled: from --at, from a slot of the
 * wanted tip, or from the clock. That hour is what picks the tip, so --tip works by choosing a
 * time that shows it. Usage errors are thrown, while a board that cannot be read is complained of
 * and ends with 1.
 */
#include "sagelet/show.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "platform/whole_files.h"
#include "sagelet/code_page.h"
#include "sagelet/command.h"
#include "sagelet/output.h"
#include "sagelet/run_board.h"
#include "sagelet/schedule_table.h"
#include "sagelet/terminal_safe.h"
#include "sagelet/usage_error.h"
#include "screens/ansi_screen.h"
#include "screens/plain_screen.h"
#include "textio/line_sink.h"
#include "textio/run_time_error.h"
#include "tipengine/schedule.h"
#ifdef SAGELET_PNG
#include "sagelet/png_render.h"
#endif

namespace sagelet {

// The bytes are those a run would put into its file, still in code page 437 and with control bytes
// untouched. Whoever prints them must make them fit for a terminal first, as print_screen does.
std::string screen_file_bytes(ScreenForm form, const TipConfig& config, const TipTable& tips, float hour_of_day) {
  std::string bytes;
  if (form == ScreenForm::plain) {
    write_plain_screen(lines_to(bytes), config, tips, hour_of_day);
  } else {
    write_ansi_screen(lines_to(bytes), config, tips, hour_of_day);
  }
  return bytes;
}

namespace {

// Digits from position, at least one and at most max_digits; advances it.
bool take_number(std::string_view text, std::size_t& position, std::size_t max_digits, int& value,
                 std::size_t& digits) {
  value = 0;
  digits = 0;
  // isdigit is undefined for negative values, which a plain char beyond ASCII may have, hence the
  // cast.
  while (position < text.size() && digits < max_digits && std::isdigit(static_cast<unsigned char>(text[position]))) {
    value = value * 10 + (text[position++] - '0');
    ++digits;
  }
  return digits > 0;
}

}  // namespace

// Reads from left to right, with position moving past each part. The hour may have one digit
// ("7:05"), but minutes and seconds need two. Seconds may be left out, and a fraction can only
// follow seconds.
platform::ClockReading parse_time_of_day(std::string_view text) {
  // Made once ahead, as every refusal below gives the same message with the whole text in it.
  UsageError wrong{"sagelet show", "--at wants a time of day HH:MM[:SS[.ff]], not '" + std::string(text) + "'"};
  platform::ClockReading reading;
  std::size_t position = 0;
  std::size_t digits;
  if (!take_number(text, position, 2, reading.hours, digits)) throw wrong;
  // The end is tested before the character is read, so "7" is refused without reading past the
  // text.
  if (position == text.size() || text[position++] != ':') throw wrong;
  if (!take_number(text, position, 2, reading.minutes, digits) || digits != 2) throw wrong;
  if (position < text.size()) {
    if (text[position++] != ':' || !take_number(text, position, 2, reading.seconds, digits) || digits != 2) throw wrong;
    if (position < text.size()) {
      // A fraction of a second, to hundredths: ".5" is fifty.
      if (text[position++] != '.' || !take_number(text, position, 2, reading.hundredths, digits)) throw wrong;
      if (digits == 1) reading.hundredths *= 10;
    }
  }
  // Catches what is left over, such as the 3 in "00:06:07.123", where the fraction takes two
  // digits at most. Ranges are tested only here, so "24:00" gets this far.
  if (position != text.size() || reading.hours > 23 || reading.minutes > 59 || reading.seconds > 59) throw wrong;
  return reading;
}

// Gives a time at which the engine picks this tip. The middle of a slot is half the sum of its
// bounds, and half of 3600 seconds is the 1800 below: for tip 1, (0 + 0.25) * 1800 is 450 seconds,
// 00:07:30. The middle matters because a run exactly on a bound shows no tip.
platform::ClockReading reading_for_tip(int tip) {
  for (const ScheduleSlot& slot : schedule) {
    if (tip_of_slot(slot) != tip) continue;
    // Halfway through the tip's first slot, clear of both bounds.
    long seconds = std::lround(static_cast<double>(slot.lower_bound + slot.upper_bound) * 1800.0);
    platform::ClockReading reading;
    reading.hours = static_cast<int>(seconds / 3600);
    reading.minutes = static_cast<int>(seconds / 60 % 60);
    reading.seconds = static_cast<int>(seconds % 60);
    return reading;
  }
  // Reached only with a number that has no slot; tip_number keeps the sysop's input from 1 to
  // tip_count.
  throw std::out_of_range("no tip " + std::to_string(tip) + " in the schedule");
}

namespace {

// The help speaks of the twelve tips in words.
static_assert(tip_count == 12, "say the new number of tips in the help text");

constexpr std::string_view show_help =
    "Usage: sagelet show [--at HH:MM[:SS[.ff]] | --tip N] [--plain | --ansi] [--user NAME] [DIR]\n"
    "       sagelet show --png FILE [--at TIME | --tip N] [--plain] [--user NAME] [DIR]\n"
    "       sagelet show --png DIRECTORY/ --all [--plain] [--user NAME] [DIR]\n"
    "Writes the screen file that a run at that time (default: now) would write,\n"
    "converted from code page 437 to UTF-8 with its ANSI sequences passed on,\n"
    "so that a UTF-8 terminal shows it as a caller's terminal would. Only the\n"
    "sequences an ANSI screen is made of pass (CSI ending in m, H, f, A-D, J, K);\n"
    "every other control byte from the board's files is shown as ^X, not obeyed;\n"
    "--plain shows every control byte but the line ends so.\n"
    "\n"
    "      --at TIME  the time of day of the run, e.g. 00:06 or 23:59:23.99\n"
    "      --tip N    the screen of tip N (1 to 12), whatever the time\n"
    "      --plain    the plain screen that SGLT10-1 writes\n"
    "      --ansi     the ANSI screen that SGLT10-2 writes (the default)\n"
    "      --png FILE render the screen to a PNG picture instead\n"
    "      --all      with --png DIRECTORY/: one picture for each tip,\n"
    "                 tip01.png to tip12.png\n"
    "      --user NAME\n"
    "                 as root, read the board (and write pictures) with NAME's\n"
    "                 rights (needed where more than one user may change it)\n"
    "  -h, --help     show this help and end\n"
#ifndef SAGELET_PNG
    "\n"
    "This sagelet was built without libansilove: --png is not available.\n"
#endif
    ;

constexpr Option show_options[] = {{"--at", true},  {"--tip", true},  {"--plain", false}, {"--ansi", false},
                                   {"--png", true}, {"--all", false}, {"--user", true}};

// What the sysop asked to see.
struct ShowRequest {
  // Unset when no --at was given; midnight is a valid reading, so no value of it could stand for
  // that.
  std::optional<platform::ClockReading> at;
  int tip = 0;  // 0: by the time
  ScreenForm form = ScreenForm::ansi;
  // Absolute, so that entering the board does not change where it points. With --all it names a
  // directory.
  std::optional<std::filesystem::path> png;
  bool all = false;
};

int tip_number(const Call& call, std::string_view value) {
  std::string number(value);
  // The order of these tests matters: stoi sees only one or two digits, so it can neither throw
  // nor overflow. "07" is taken as 7, and "007" is refused for its length.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 2 ||
      std::stoi(number) < 1 || std::stoi(number) > tip_count)
    throw UsageError{call.command,
                     "--tip wants a tip number from 1 to " + std::to_string(tip_count) + ", not '" + number + "'"};
  return std::stoi(number);
}

// Takes the options in whatever order they come, so the rules on which go together are tested
// after the loop, except that of --plain and --ansi. When --at, --tip or --png is repeated, the
// last one counts.
ShowRequest show_request(const Call& call) {
  ShowRequest request;
  // Kept apart from the request, whose form has a default: only an unset value shows that neither
  // was named, so that --plain alone is no conflict, nor is --plain given twice.
  std::optional<ScreenForm> form;
  for (auto [name, value] : call.options) {
    if (name == "--at") {
      request.at = parse_time_of_day(value);
    } else if (name == "--tip") {
      request.tip = tip_number(call, value);
    } else if (name == "--plain" || name == "--ansi") {
      ScreenForm chosen = name == "--plain" ? ScreenForm::plain : ScreenForm::ansi;
      if (form && *form != chosen) throw UsageError{call.command, "--plain and --ansi exclude each other"};
      form = chosen;
    } else if (name == "--png") {
      if (value.empty()) throw UsageError{call.command, "--png needs a file name"};
      // Named from where we were started, before we enter the board.
      request.png = std::filesystem::absolute(platform::path_of(value));
    } else if (name == "--all") {
      request.all = true;
    }
  }
  request.form = form.value_or(ScreenForm::ansi);
  // A tip of 0 means none was named, which holds because tip_number never returns 0.
  if (request.at && request.tip) throw UsageError{call.command, "--at and --tip exclude each other"};
  if (request.all && (!request.png || request.at || request.tip))
    throw UsageError{call.command, "--all goes with --png DIRECTORY/ and no --at or --tip"};
#ifdef SAGELET_PNG
  // A path that ends in a slash has no file name, so "pictures/" without --all is refused before
  // the board is read.
  if (request.png && !request.all && !request.png->has_filename())
    throw UsageError{call.command, "--png names a directory; add --all, or name a file"};
#else
  // The option stays in the table in a build without the renderer, so that the sysop learns the
  // reason instead of reading that it is unknown.
  if (request.png) throw UsageError{call.command, "--png is not available: this sagelet was built without libansilove"};
#endif
  return request;
}

// The board as a run reads it, or the reason it cannot be read.
struct ReadBoard {
  TipConfig config;
  TipTable tips;
};

// Tests both files for odd input before it reads either, then reads the configuration before the
// tips. The first failure is complained of here, so a caller that gets nullopt has only to return
// 1.
std::optional<ReadBoard> read_board(const Call& call) {
  if (refuse_odd_input(call.command, config_file_name) || refuse_odd_input(call.command, tips_file_name))
    return std::nullopt;
  ReadBoard board;
  try {
    board.config = read_config();
  } catch (const RunTimeError& error) {
    board_failure(call.command, config_file_name, error);
    return std::nullopt;
  }
  try {
    board.tips = load_tips();
  } catch (const RunTimeError& error) {
    board_failure(call.command, tips_file_name, error);
    return std::nullopt;
  }
  return board;
}

#ifdef SAGELET_PNG
// A picture goes in whole or not at all; into a device or FIFO, in place.
// The board's owner's rights write it, when root shows another's board.
bool save_png(const Call& call, const std::string& picture, const std::string& path) {
  // Only a missing or regular file is replaced, since replacing a device or FIFO would put an
  // ordinary file in its place.
  try {
    platform::FileKind kind = platform::file_facts(path).kind;
    bool whole = kind == platform::FileKind::missing || kind == platform::FileKind::regular;
    if (whole)
      platform::replace_file(path, picture, path);
    else
      platform::write_in_place(path, picture);
    return true;
  } catch (const std::exception& error) {
    // Failures end here as a complaint and false, which the callers turn into status 1.
    complain(call.command, error.what());
    return false;
  }
}

// With --all the hour passed in is not used: each picture is drawn at an hour of its own tip.
int save_pictures(const Call& call, const ShowRequest& request, const ReadBoard& board, float hour) {
  if (!request.all) {
    std::string picture = render_png(screen_file_bytes(request.form, board.config, board.tips, hour));
    return save_png(call, picture, platform::name_of(*request.png)) ? 0 : 1;
  }
  // Every picture is drawn before the directory is made: a renderer that
  // cannot be loaded leaves no empty directory behind.
  std::vector<std::string> pictures;
  for (int k = 1; k <= tip_count; ++k) {
    float tip_hour = hour_for_reading(reading_for_tip(k));
    pictures.push_back(render_png(screen_file_bytes(request.form, board.config, board.tips, tip_hour)));
  }
  // A directory that is already there is no error; pictures in it with the same names are
  // replaced.
  std::filesystem::create_directories(*request.png);
  for (int k = 1; k <= tip_count; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "tip%02d.png", k);
    // Stops at the first picture that cannot be saved; those saved before it stay.
    if (!save_png(call, pictures[k - 1], platform::name_of(*request.png / name))) return 1;
  }
  return 0;
}
#endif

// Where the screen shows no tip, the sysop is told why.
void say_when_no_tip(const Call& call, float hour) {
  // Goes by the lines the engine gives for the hour, so it agrees with the screen.
  if (!lines_for_hour(hour).empty()) return;
  float day_end = schedule.back().upper_bound;
  // There are two ways to get no tip. At 23:59:30 the last slot, which ends at 23:59:24, is over;
  // at 00:15:00.00 the run is exactly on a bound between two slots. Midnight itself is a bound too
  // and takes the second branch.
  if (hour >= day_end) {
    complain(call.command, "from " + clock_time(day_end, true) + " to midnight no tip is shown");
  } else {
    complain(call.command, "that time lies on the bound of a quarter hour: the screen shows no tip");
  }
}

int print_screen(const Call& call, const ShowRequest& request, const ReadBoard& board, float hour) {
  // Tells terminal_safe whether the sequences of an ANSI screen may pass; in a plain screen no
  // escape sequence does. It works on the code page 437 bytes, one for each character, so it has
  // to come before the conversion to UTF-8.
  bool ansi = request.form == ScreenForm::ansi;
  std::string screen =
      cp437_to_utf8(terminal_safe(screen_file_bytes(request.form, board.config, board.tips, hour), ansi));
  // The screen leaves its last colour set; give the sysop's prompt its own back.
  if (ansi && platform::output_is_terminal()) screen += "\x1b[0m";
  print(screen);
  // Sends the screen out before the complaint, which goes to another stream, so that they appear
  // in that order. A screen without a tip is still what a run would write, so the status stays 0.
  flush_output();
  say_when_no_tip(call, hour);
  return 0;
}

int run_show(const Call& call) {
  // Comes before on_board, so that a misuse is refused without touching the board and a relative
  // --png path is taken from the directory the tool was started in.
  ShowRequest request = show_request(call);
  return on_board(call, [&] {
    std::optional<ReadBoard> board = read_board(call);
    if (!board) return 1;
    // The clock is read once, after the board, as a run reads it.
    float hour = request.at    ? hour_for_reading(*request.at)
                 : request.tip ? hour_for_reading(reading_for_tip(request.tip))
                 : request.all ? 0.0f
                               : current_hour();
#ifdef SAGELET_PNG
    if (request.png) return save_pictures(call, request, *board, hour);
#endif
    return print_screen(call, request, *board, hour);
  });
}

}  // namespace

const Command show_command{.name = "show",
                           .summary = "write the screen a run would write, for a UTF-8 terminal",
                           .help = show_help,
                           .options = show_options,
                           .run = run_show};

}  // namespace sagelet
