// sagelet: the sysop's command for checking and previewing a board's tip
// screens. It reads and writes through the programs' own file layer, tip
// engine and screen writers, so what it shows is what a run does.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"
#include "textio/run_time_error.h"
#include "tipengine/schedule.h"
#include "tipengine/tip_table.h"
#include "tools/check.h"
#include "tools/enable.h"
#include "tools/fix.h"
#include "tools/output.h"
#include "tools/schedule_table.h"
#include "tools/show.h"
#include "tools/sysop_platform.h"
#include "tools/terminal_safe.h"
#include "tools/usage_error.h"
#ifdef SAGELET_PNG
#include "tools/png_render.h"
#endif

namespace {

// The help texts speak of the twelve tips in words.
static_assert(tip_count == 12, "say the new number of tips in the help texts");

// Printed by run_words when the first word is -h or --help. After a command's name, the same
// options show that command's own text.
constexpr std::string_view main_help =
    "Usage: sagelet COMMAND [OPTION]... [DIR]\n"
    "Checks and previews the tip screens of the board in DIR (default: the\n"
    "current directory), which holds sagelet.cfg and sagelet.dat.\n"
    "\n"
    "Commands:\n"
    "  check     report what will make a run go wrong or look wrong\n"
    "  show      write the screen a run would write, for a UTF-8 terminal\n"
    "  schedule  list the twelve tips and the times each is shown\n"
    "  fix       convert a board edited on Linux into what the programs read\n"
#ifndef _WIN32
    "  enable    run the pair in DIR every quarter hour, as DIR's owner\n"
    "  disable   stop doing so\n"
#endif
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"
    "\n"
    "'sagelet COMMAND --help' tells the options of a command.\n";

constexpr std::string_view check_help =
    "Usage: sagelet check [DIR]\n"
    "Reads sagelet.cfg and sagelet.dat in DIR (default: the current directory)\n"
    "as SGLT10-1 and SGLT10-2 read them and reports, one line for each, what\n"
    "will make a run go wrong or look wrong, with the file and line number.\n"
    "\n"
    "Exit status: 0 when nothing is wrong, 1 when something is, 2 on a usage\n"
    "error. Output is coloured on a terminal unless NO_COLOR is set\n"
    "to something.\n";

constexpr std::string_view show_help =
    "Usage: sagelet show [--at HH:MM[:SS[.ff]] | --tip N] [--plain | --ansi] [DIR]\n"
    "       sagelet show --png FILE [--at TIME | --tip N] [--plain] [DIR]\n"
    "       sagelet show --png DIRECTORY/ --all [--plain] [DIR]\n"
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
    "  -h, --help     show this help and end\n"
#ifndef SAGELET_PNG
    "\n"
    "This sagelet was built without libansilove: --png is not available.\n"
#endif
    ;

constexpr std::string_view fix_help =
    "Usage: sagelet fix [--dry-run] [DIR]\n"
    "Converts sagelet.cfg and sagelet.dat in DIR (default: the current\n"
    "directory) into what the programs read: LF line ends become CR LF, and\n"
    "UTF-8 text becomes code page 437, each character it lacks replaced by its\n"
    "closest form (an em dash by '-', curly quotes by straight ones) and named\n"
    "with its file and line; the screen paths of sagelet.cfg, being file\n"
    "names, keep their bytes. A file that is already right is left untouched;\n"
    "a changed one is kept as NAME~ and replaced whole, never half-written.\n"
    "\n"
    "      --dry-run  list what would change, change nothing\n"
    "  -h, --help     show this help and end\n";

constexpr std::string_view enable_help =
    "Usage: sagelet enable [--user NAME] [--root ROOT] [DIR]\n"
    "Sets up the systemd timer that runs the pair in the board directory DIR\n"
    "(default: the current directory) every quarter hour. It checks the board\n"
    "first and refuses when the check finds errors, then writes the drop-in\n"
    "that runs the pair as the owner of DIR, free to write only DIR and the\n"
    "directories of the two screens, and enables and starts the timer.\n"
    "\n"
    "      --user NAME  run as NAME instead of the owner of DIR (never root)\n"
    "      --root ROOT  set it up in the system image below ROOT, as\n"
    "                   'systemctl --root' does; DIR is named from the image's /\n"
    "  -h, --help       show this help and end\n";

constexpr std::string_view disable_help =
    "Usage: sagelet disable [--root ROOT] [DIR]\n"
    "Stops and disables the timer of the board directory DIR and removes the\n"
    "drop-in that 'sagelet enable' wrote.\n";

constexpr std::string_view schedule_help =
    "Usage: sagelet schedule [DIR]\n"
    "Lists the twelve tips with the starts of the quarter hours in which each\n"
    "is shown and the first line of each tip from sagelet.dat in DIR.\n";

// One option a command accepts, with its dashes. parse_arguments refuses a value given to an
// option that takes none, and a missing value for one that takes it.
struct OptionRule {
  std::string_view name;
  bool takes_value;
};

// The options are views into the words of the command line, which must outlive them. They keep
// their order and repeats, so in a loop over them a later value replaces an earlier one. The
// directory is a copy.
struct Arguments {
  std::vector<std::pair<std::string_view, std::string_view>> options;
  std::optional<std::string> directory;
  bool help = false;
};

// Sorts the words into options and one directory, by the rules of the command. Values are not
// judged here: "--tip=" yields an empty one, which the caller must refuse. Parsing goes on after
// --help, so a wrong option beside it is still an error.
Arguments parse_arguments(const std::string& command, const std::vector<std::string_view>& words,
                          std::initializer_list<OptionRule> rules) {
  Arguments result;
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    // After "--" each word is a directory name, even one that begins with a dash. Without it a
    // lone "-" is a name too, as options need more than one character.
    if (!options_ended && word == "--") {
      options_ended = true;
    } else if (!options_ended && (word == "-h" || word == "--help")) {
      result.help = true;
    } else if (!options_ended && word.size() > 1 && word[0] == '-') {
      // For "--at=00:06" the '=' stands at 4, so the name is "--at" and the value "00:06". Without
      // '=' find gives npos and the name is the whole word.
      std::string_view name = word.substr(0, word.find('='));
      const OptionRule* rule = nullptr;
      for (const OptionRule& candidate : rules) {
        if (candidate.name == name) rule = &candidate;
      }
      if (!rule) throw UsageError{command, "unknown option '" + std::string(word) + "'"};
      std::string_view value;
      // A name shorter than its word means that there was an '=', even when nothing follows it.
      if (name.size() < word.size()) {
        if (!rule->takes_value) throw UsageError{command, std::string(name) + " takes no value"};
        value = word.substr(name.size() + 1);
      } else if (rule->takes_value) {
        // The value is the next word, whatever it looks like: "--tip --plain" makes "--plain" the
        // value of --tip, which run_show then refuses as no number.
        if (++i == words.size()) throw UsageError{command, std::string(name) + " needs a value"};
        value = words[i];
      }
      result.options.emplace_back(name, value);
    } else if (!result.directory) {
      result.directory = std::string(word);
    } else {
      throw UsageError{command, "one board directory only, not also '" + std::string(word) + "'"};
    }
  }
  return result;
}

// Works in the board directory, as the programs do when they run there.
void enter_board(const std::string& command, const std::optional<std::string>& directory) {
  // Without a directory the command works where it was started. Once entered, the files of the
  // board are opened by bare name, and relative paths from the command line no longer mean what
  // they did.
  if (!directory) return;
  std::error_code error;
  std::filesystem::current_path(sysop::path_of(*directory), error);
  if (error) throw UsageError{command, "cannot enter '" + *directory + "': " + error.message()};
}

// The start of a command on one board that takes no options but these:
// its arguments, with the board directory entered; nullopt when they ask
// for the help, which is then shown.
std::optional<Arguments> board_command(const std::string& command, const std::vector<std::string_view>& words,
                                       std::initializer_list<OptionRule> rules, std::string_view help) {
  Arguments arguments = parse_arguments(command, words, rules);
  // The help is answered before the directory is entered, so it shows even when that directory
  // does not exist.
  if (arguments.help) {
    print(help);
    return std::nullopt;
  }
  enter_board(command, arguments.directory);
  return arguments;
}

// The board directory as the user named it, to put before a file name.
std::string board_prefix(const std::optional<std::string>& directory) {
  // "boards/one" gives "boards/one/" and "/srv/b/" stays as it is, so a message names the file as
  // seen from where the user started, although the command now works inside the board. The name
  // must not be empty, as back() needs a character.
  if (!directory || *directory == ".") return "";
  return directory->back() == '/' ? *directory : *directory + "/";
}

// An input that is no regular file would hold the command up, as it would
// a run: named before anything is read.
bool refuse_odd_input(const std::string& command, std::string_view file) {
  // The answer true means that the message is already out and the caller should only return 1.
  std::optional<std::string> why = input_kind_problem(std::string(file));
  if (!why) return false;
  std::fprintf(stderr, "%s: %.*s is %s; see 'sagelet check'\n", command.c_str(), static_cast<int>(file.size()), file.data(),
               why->c_str());
  return true;
}

// For errors of reading one board file. It returns the status, so a caller can report and leave in
// one statement.
int board_failure(const std::string& command, std::string_view file, const RunTimeError& error) {
  std::fprintf(stderr, "%s: %.*s: %u \"%s\"; 'sagelet check' tells more\n", command.c_str(), static_cast<int>(file.size()),
               file.data(), error.number(), error.what());
  return 1;
}

#ifdef SAGELET_PNG
// A picture goes in whole or not at all; into a device or FIFO, in place.
bool save_png(const std::string& command, const std::string& picture, const std::string& path) {
  try {
    // Replacing a device or FIFO would put a plain file in its place, so only a missing name or a
    // regular file is replaced whole. A failure is reported here and comes back as false.
    platform::FileKind kind = platform::file_facts(path).kind;
    if (kind == platform::FileKind::missing || kind == platform::FileKind::regular) platform::replace_file(path, picture, path);
    else platform::write_in_place(path, picture);
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", command.c_str(), error.what());
    return false;
  }
}
#endif

int run_check(const std::vector<std::string_view>& words) {
  const std::string command = "sagelet check";
  // Only a request for help gives nullopt; a wrong argument or a directory that cannot be entered
  // is thrown.
  std::optional<Arguments> arguments = board_command(command, words, {}, check_help);
  if (!arguments) return 0;
  std::vector<Finding> findings = check_board();

  // Both must hold: a report sent to a file or pipe has no colour, whatever the environment says.
  bool colour = platform::output_is_terminal() && colour_wanted();
  print(findings_report(findings, board_prefix(arguments->directory), colour));
  return findings.empty() ? 0 : 1;
}

// Options are read and contradictions refused first, then the board is entered and read, and only
// then is the hour settled and the screen written. Each step relies on the one before: the
// picture's path must be fixed before the directory changes.
int run_show(const std::vector<std::string_view>& words) {
  const std::string command = "sagelet show";
  Arguments arguments = parse_arguments(
      command, words, {{"--at", true}, {"--tip", true}, {"--plain", false}, {"--ansi", false}, {"--png", true}, {"--all", false}});
  if (arguments.help) {
    print(show_help);
    return 0;
  }
  std::optional<platform::ClockReading> at;
  // 0 stands for no tip asked for, which works because the range check below lets only 1 and up
  // through.
  int tip = 0;
  std::optional<ScreenForm> form;
  std::optional<std::filesystem::path> png;
  bool all = false;
  for (auto [name, value] : arguments.options) {
    if (name == "--at") {
      at = parse_time_of_day(value);
    } else if (name == "--tip") {
      std::string number(value);
      // The order keeps std::stoi from throwing: it sees only one or two digits. "7" and "07" both
      // mean tip 7; "0", "13" and "007" are refused.
      if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 2 ||
          std::stoi(number) < 1 || std::stoi(number) > tip_count)
        throw UsageError{command, "--tip wants a tip number from 1 to " + std::to_string(tip_count) + ", not '" + number + "'"};
      tip = std::stoi(number);
    } else if (name == "--plain" || name == "--ansi") {
      ScreenForm chosen = name == "--plain" ? ScreenForm::plain : ScreenForm::ansi;
      // The same form given twice is accepted; only two different ones conflict.
      if (form && *form != chosen) throw UsageError{command, "--plain and --ansi exclude each other"};
      form = chosen;
    } else if (name == "--png") {
      if (value.empty()) throw UsageError{command, "--png needs a file name"};
      // Named from where we were started, before we enter the board.
      png = std::filesystem::absolute(sysop::path_of(value));
    } else {
      all = true;
    }
  }
  // Both would set the hour of the run, so neither could win without ignoring the other.
  if (at && tip) throw UsageError{command, "--at and --tip exclude each other"};
  if (all && (!png || at || tip)) throw UsageError{command, "--all goes with --png DIRECTORY/ and no --at or --tip"};
#ifndef SAGELET_PNG
  // The option is known to the parser in every build, so that this message is given and not
  // "unknown option".
  if (png) throw UsageError{command, "--png is not available: this sagelet was built without libansilove"};
#endif
  enter_board(command, arguments.directory);

  // The config is tested first, and || stops at the first odd file, so one message is printed at
  // most.
  if (refuse_odd_input(command, config_file_name) || refuse_odd_input(command, tips_file_name)) return 1;
  TipConfig config;
  TipTable tips;
  // Each file has its own try block, so that the message can name the file that failed; the error
  // itself carries only a number and a text.
  try {
    config = read_config();
  } catch (const RunTimeError& error) {
    return board_failure(command, config_file_name, error);
  }
  try {
    tips = load_tips();
  } catch (const RunTimeError& error) {
    return board_failure(command, tips_file_name, error);
  }
  ScreenForm chosen = form.value_or(ScreenForm::ansi);

#ifdef SAGELET_PNG
  if (all) {
    // The path ends in the directory itself, made with any missing parents. A picture that cannot
    // be saved ends the loop, and those saved before it stay.
    std::filesystem::create_directories(*png);
    for (int k = 1; k <= tip_count; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "tip%02d.png", k);
      // Each tip is reached through a time at which it is shown, so the picture comes from the
      // same path as a screen for --at.
      std::string picture = render_png(screen_file_bytes(chosen, config, tips, hour_for_reading(reading_for_tip(k))));
      if (!save_png(command, picture, sysop::name_of(*png / name))) return 1;
    }
    return 0;
  }
#endif
  // The clock is read once, after the board, as a run reads it.
  float hour = at ? hour_for_reading(*at) : tip ? hour_for_reading(reading_for_tip(tip)) : current_hour();
#ifdef SAGELET_PNG
  if (png) {
    // A path that ends in a slash has no file name. --all has returned by now, so one picture is
    // being asked for.
    if (!png->has_filename()) throw UsageError{command, "--png names a directory; add --all, or name a file"};
    return save_png(command, render_png(screen_file_bytes(chosen, config, tips, hour)), sysop::name_of(*png)) ? 0 : 1;
  }
#endif
  // Control bytes are dealt with while the text is still code page 437, one byte a character, and
  // the conversion to UTF-8 comes after. ANSI sequences pass only for the ANSI form.
  std::string screen =
      sysop::cp437_to_utf8(terminal_safe(screen_file_bytes(chosen, config, tips, hour), chosen == ScreenForm::ansi));
  // The screen leaves its last colour set; give the sysop's prompt its own back.
  if (chosen == ScreenForm::ansi && platform::output_is_terminal()) screen += "\x1b[0m";
  print(screen);
  // The screen must be out before the note on standard error, or the two could appear in the wrong
  // order.
  flush_output();
  // An hour without tip lines is no error: the note explains the gap, and the status stays 0. From
  // the last upper bound onward it names the rest of the day; an earlier hour without lines is put
  // down to a bound between quarters.
  if (lines_for_hour(hour).empty()) {
    float day_end = schedule.back().upper_bound;
    if (hour >= day_end) {
      std::fprintf(stderr, "%s: from %s to midnight no tip is shown\n", command.c_str(), clock_time(day_end, true).c_str());
    } else {
      std::fprintf(stderr, "%s: that time lies on the bound of a quarter hour: the screen shows no tip\n", command.c_str());
    }
  }
  return 0;
}

int run_fix(const std::vector<std::string_view>& words) {
  const std::string command = "sagelet fix";
  // --dry-run is the one option let through and takes no value, so "--dry-run=x" is refused, and
  // an option list that is not empty can mean only a dry run. Another option added here would
  // break that reading.
  std::optional<Arguments> arguments = board_command(command, words, {{"--dry-run", false}}, fix_help);
  if (!arguments) return 0;
  return fix_board(board_prefix(arguments->directory), !arguments->options.empty());
}

// enable and disable: the timer of one board.
int run_timer_command(const std::string& name, const std::vector<std::string_view>& words) {
  const std::string command = "sagelet " + name;
#ifdef _WIN32
  // The timer is systemd's; on Windows the sysop sets up the task by hand.
  std::fprintf(stderr, "%s: not on Windows: import sagelet-task.xml into the Task Scheduler (README-Windows.txt)\n", command.c_str());
  return 2;
#endif
  bool enable = name == "enable";
  // --user is known to enable alone, so disable refuses it as an unknown option.
  Arguments arguments = enable ? parse_arguments(command, words, {{"--user", true}, {"--root", true}})
                               : parse_arguments(command, words, {{"--root", true}});
  if (arguments.help) {
    print(enable ? enable_help : disable_help);
    return 0;
  }
  TimerRequest request;
  // The board is passed on as given and is not entered, because with --root it is named from the
  // image's / and need not exist under that name here.
  request.board = arguments.directory.value_or(".");
  for (auto [option, value] : arguments.options) {
    // Catches "--user=" and "--root=", which the parser lets through with an empty value.
    if (value.empty()) throw UsageError{command, std::string(option) + " needs a value"};
    if (option == "--user") request.user = std::string(value);
    else request.root = sysop::name_of(std::filesystem::absolute(sysop::path_of(value)).lexically_normal());
  }
  while (request.root.size() > 1 && request.root.back() == '/') request.root.pop_back();
  // The system's own root means the same as no --root, and an empty string is how the request says
  // that. "/img/" has become "/img" by now, while "/" was kept by the loop above.
  if (request.root == "/") request.root.clear();
  try {
    return enable ? enable_timer(request) : disable_timer(request);
  } catch (UsageError& error) {
    error.command = command;
    throw;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", command.c_str(), error.what());
    return 1;
  }
}

int run_schedule(const std::vector<std::string_view>& words) {
  const std::string command = "sagelet schedule";
  // The result serves only to tell help from work; a directory given has been entered by then.
  if (!board_command(command, words, {}, schedule_help)) return 0;
  if (refuse_odd_input(command, tips_file_name)) return 1;
  try {
    TipTable tips = load_tips();
    print(schedule_table(&tips));
    return 0;
  } catch (const RunTimeError& error) {
    // The times do not depend on the board, so the table is still printed without the tips' first
    // lines. It is flushed before the error goes to standard error, and the status is 1.
    print(schedule_table(nullptr));
    flush_output();
    return board_failure(command, tips_file_name, error);
  }
}

// Picks the command by its first word and turns whatever is thrown into a message and a status: 2
// for a usage error, 1 for any other failure. No std::exception leaves it, so run can still finish
// the output.
int run_words(const std::vector<std::string_view>& words) {
  try {
    if (words.empty()) throw UsageError{"sagelet", "a command is needed: check, show, schedule, fix, enable or disable"};
    std::string_view command = words.front();
    // The rest holds views of the same strings, so nothing is copied but the views.
    std::vector<std::string_view> rest(words.begin() + 1, words.end());
    if (command == "-h" || command == "--help") {
      print(main_help);
      return 0;
    }
    if (command == "--version") {
      print("sagelet " SAGELET_VERSION "\n");
      return 0;
    }
    if (command == "check") return run_check(rest);
    if (command == "show") return run_show(rest);
    if (command == "schedule") return run_schedule(rest);
    if (command == "fix") return run_fix(rest);
    if (command == "enable" || command == "disable") return run_timer_command(std::string(command), rest);
    throw UsageError{"sagelet", "unknown command '" + std::string(command) + "'"};
  } catch (const UsageError& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", error.command.c_str(), error.message.c_str(), error.command.c_str());
    return 2;
  } catch (const RunTimeError& error) {
    std::fprintf(stderr, "sagelet: %u \"%s\"\n", error.number(), error.what());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sagelet: %s\n", error.what());
    return 1;
  }
}

int run(const std::vector<std::string>& arguments) {
  // Both preparations come before the first command runs, and so before anything is written.
  sysop::ignore_file_size_signal();
  sysop::prepare_output();
  // The views point into arguments, which lives until run returns. finish_output comes last
  // because it may turn a status of 0 into 1 when output was lost.
  return finish_output(run_words(std::vector<std::string_view>(arguments.begin(), arguments.end())));
}

}  // namespace

#ifdef _WIN32
// Windows hands the words over as UTF-16 here, and through the ANSI code
// page, which holds few of the world's characters, to main.
extern "C" int wmain(int argc, wchar_t** argv) { return run(sysop::utf8_words(argc, argv)); }
#else
// argv[0], the program's own name, is left out, so the first word is the command.
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
