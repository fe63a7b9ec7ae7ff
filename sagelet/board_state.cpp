/*
 * Reads how a board stands (its findings, its configuration and tips, its two screens) and turns
 * that into a byte string and back. read_board_state gathers the state, encoded writes it as
 * length-prefixed fields, decoded rebuilds it and throws on bytes that don't fit, and status_of
 * joins it with the facts of the runs. Screens are judged by building the bytes a run would write
 * at the given hours, which current_hours works out, and comparing them with the file. Files are
 * opened by the names the configuration gives, so the board must be the current directory during
 * the reading.
 */
#include "sagelet/board_state.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "platform/whole_files.h"
#include "sagelet/board_rules.h"
#include "sagelet/show.h"
#include "textio/run_time_error.h"
#include "tipengine/schedule.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace sagelet {

namespace {

namespace fs = std::filesystem;

constexpr int day_seconds = 24 * 3600;

// Takes seconds outside one day too: % keeps the sign in C++, so a day is added before the second
// %. -870 becomes 85530, which is 23:45:30 of the day before.
float hour_of_second(int second) {
  second = (second % day_seconds + day_seconds) % day_seconds;
  platform::ClockReading reading{
      .hours = second / 3600, .minutes = second / 60 % 60, .seconds = second % 60, .hundredths = 0};
  return hour_for_reading(reading);
}

// The bytes of a regular file, or why there are none.
std::optional<std::string> file_bytes(const std::string& path, std::string& problem) {
  platform::FileKind kind = platform::file_facts(path).kind;
  if (kind == platform::FileKind::missing) {
    problem = "missing";
    return std::nullopt;
  }
  // A FIFO or a device would hold us up or be changed by reading it.
  if (kind != platform::FileKind::regular) {
    problem = "not a regular file";
    return std::nullopt;
  }
  platform::OpenResult opened = platform::open_for_reading(path);
  if (opened.error != ErrorCode::none) {
    problem = "cannot be read: " + std::string(error_message(opened.error));
    return std::nullopt;
  }
  std::string bytes = platform::read_to_end(opened.handle);
  platform::close_file(opened.handle);
  return bytes;
}

// Reads the screen under the name as configured; the board's directory only makes the path that is
// shown and asked for its change time. A screen that is missing, not regular or unreadable comes
// back with present unset and the reason in problem.
ScreenState screen_state(const std::string& board, const std::string& named, ScreenForm form, const TipConfig& config,
                         const TipTable& tips, const std::vector<float>& hours) {
  ScreenState screen;
  fs::path path = platform::path_of(named);
  screen.path = path.is_absolute() ? named : platform::name_of((platform::path_of(board) / path).lexically_normal());
  std::optional<std::string> bytes = file_bytes(named, screen.problem);
  if (!bytes) return screen;
  screen.present = true;
  // With an error code given, a failure here doesn't throw; changed just stays without a value.
  std::error_code failed;
  fs::file_time_type changed = fs::last_write_time(path, failed);
  if (!failed) {
    auto system_time = std::chrono::file_clock::to_sys(changed);
    screen.changed = std::chrono::duration_cast<std::chrono::seconds>(system_time.time_since_epoch()).count();
  }
  // One matching hour is enough, and the whole file must match byte for byte.
  for (float hour : hours) {
    if (*bytes == screen_file_bytes(form, config, tips, hour)) screen.current = true;
  }
  return screen;
}

// Writes the length, a colon and the bytes: "missing" becomes "7:missing", an empty field "0:".
// The field may thus hold colons or line breaks without escaping.
void put(std::string& out, std::string_view field) { out += std::to_string(field.size()) + ":" + std::string(field); }

// Takes fields off the front of in, which must outlive the reader, since it is only a view.
struct FieldReader {
  std::string_view in;
  std::string take() {
    std::size_t colon = in.find(':');
    // At most nine digits, so stoul can't overflow on the length.
    if (colon == std::string_view::npos || colon == 0 || colon > 9 ||
        in.substr(0, colon).find_first_not_of("0123456789") != std::string_view::npos)
      throw std::runtime_error("the board's state came back malformed");
    std::size_t size = std::stoul(std::string(in.substr(0, colon)));
    // substr would quietly cut a field that runs past the end, so the length is checked first.
    if (in.size() - colon - 1 < size) throw std::runtime_error("the board's state came back short");
    std::string field(in.substr(colon + 1, size));
    in.remove_prefix(colon + 1 + size);
    return field;
  }
  std::optional<std::int64_t> number() {
    std::string field = take();
    if (field.empty()) return std::nullopt;
    // Eighteen characters at most always fit in 64 bits.
    if (field.size() > 18 || field.find_first_not_of("-0123456789") != std::string::npos)
      throw std::runtime_error("the board's state came back malformed");
    return std::stoll(field);
  }
};

// No value becomes an empty field, which number() reads back as nullopt; a zero stays distinct as
// "0".
std::string number_field(std::optional<std::int64_t> value) { return value ? std::to_string(*value) : ""; }

}  // namespace

// Gives the hours at which a screen counts as current: now and the last timer run. At 12:07:00
// that run is 12:00:30; at 00:00:10 it is 23:45:30, the day before.
std::vector<float> current_hours(const platform::ClockReading& now) {
  int second = now.hours * 3600 + now.minutes * 60 + now.seconds;
  // The timer's runs are at 30 seconds past each quarter hour.
  int last_run = (second - 30 + day_seconds) % day_seconds / 900 * 900 + 30;
  std::vector<float> hours = {hour_for_reading(now), hour_of_second(last_run)};
  // In the first ten seconds after a run is due, the screen of the run before still counts. At
  // 00:00:32 this passes -870, which wraps to 23:45:30.
  if ((second - last_run + day_seconds) % day_seconds < 10) hours.push_back(hour_of_second(last_run - 900));
  return hours;
}

// Doesn't let a standard exception out: its text becomes the problem, beside whatever was gathered
// by then. path is used for the screens' paths, not to find the board.
BoardState read_board_state(const BoardPlace& place, const std::string& path, const std::vector<float>& hours,
                            std::optional<std::uint32_t> runs_as) {
  BoardState state;
  try {
    std::vector<Finding> findings = check_board(place, runs_as);
    // Set only once check_board has returned, so a zero means checked with nothing found.
    state.errors = state.warnings = 0;
    for (const Finding& finding : findings) ++*(finding.severity == Severity::error ? state.errors : state.warnings);
    // Must come before read_config and load_tips, which could wait for ever on a FIFO.
    for (std::string_view input : {config_file_name, tips_file_name}) {
      std::optional<std::string> odd = input_kind_problem(std::string(input));
      if (odd) {
        state.problem = std::string(input) + ": " + *odd;
        return state;
      }
    }
    TipConfig config;
    TipTable tips;
    try {
      config = read_config();
    } catch (const RunTimeError& error) {
      state.problem = std::string(config_file_name) + ": " + std::string(error.message);
      return state;
    }
    // Unlike a bad configuration, bad tips don't end the reading: the screen paths are known, so
    // presence and change time can still be told.
    try {
      tips = load_tips();
    } catch (const RunTimeError& error) {
      state.problem = std::string(tips_file_name) + ": " + std::string(error.message);
    }
    state.screens.push_back(screen_state(path, config.plain_screen_path, ScreenForm::plain, config, tips, hours));
    state.screens.push_back(screen_state(path, config.ansi_screen_path, ScreenForm::ansi, config, tips, hours));
    // Without the tips no screen can be told current.
    if (!state.problem.empty()) {
      for (ScreenState& screen : state.screens) screen.current = false;
    }
  } catch (const std::exception& error) {
    state.problem = error.what();
  }
  return state;
}

// The order of the fields is the format: decoded must take them in the same order, with the screen
// count before the screens.
std::string encoded(const BoardState& state) {
  std::string out;
  put(out, state.problem);
  put(out, number_field(state.errors));
  put(out, number_field(state.warnings));
  put(out, std::to_string(state.screens.size()));
  for (const ScreenState& screen : state.screens) {
    put(out, screen.path);
    put(out, screen.present ? "1" : "");
    put(out, screen.problem);
    put(out, number_field(screen.changed));
    put(out, screen.current ? "1" : "");
  }
  return out;
}

BoardState decoded(std::string_view bytes) {
  FieldReader in{bytes};
  BoardState state;
  state.problem = in.take();
  state.errors = in.number();
  state.warnings = in.number();
  std::optional<std::int64_t> count = in.number();
  // read_board_state adds two screens at most, so a larger count is refused before the loop.
  if (!count || *count < 0 || *count > 2) throw std::runtime_error("the board's state came back malformed");
  for (std::int64_t i = 0; i < *count; ++i) {
    ScreenState screen;
    screen.path = in.take();
    screen.present = in.take() == "1";
    screen.problem = in.take();
    screen.changed = in.number();
    screen.current = in.take() == "1";
    state.screens.push_back(screen);
  }
  // Bytes left over mean the two sides disagree on the fields, so the state is refused whole.
  if (!in.in.empty()) throw std::runtime_error("the board's state came back with more than it holds");
  return state;
}

BoardStatus status_of(const std::string& board, bool named, const RunFacts& facts, const BoardState& state) {
  return BoardStatus{.board = board,
                     .runs_as = facts.runs_as,
                     .enabled = facts.enabled,
                     .named = named,
                     .next = facts.next,
                     .last_run = facts.last_run,
                     .problem = state.problem,
                     .screens = state.screens,
                     .errors = state.errors,
                     .warnings = state.warnings,
                     .unread = facts.unread,
                     .units_read = facts.units_read};
}

}  // namespace sagelet
