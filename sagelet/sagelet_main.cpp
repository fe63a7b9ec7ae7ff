// sagelet: the sysop's command for checking and previewing a board's tip
// screens. It reads and writes through the programs' own file layer, tip
// engine and screen writers, so what it shows is what a run does. Its
// commands are the rows of one table (sagelet/command.h): the dispatch and
// the main help are both made from it.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_start.h"
#include "sagelet/command.h"
#include "sagelet/output.h"
#include "sagelet/run_board.h"
#include "sagelet/usage_error.h"

namespace sagelet {
namespace {

const Command* const commands[] = {&init_command, &check_command,  &show_command,    &schedule_command, &fix_command,
                                   &edit_command, &enable_command, &disable_command, &status_command};

constexpr std::string_view help_head =
    "Usage: sagelet COMMAND [OPTION]... [DIR]\n"
    "Checks and previews the tip screens of the board in DIR (default: the\n"
    "current directory), which holds sagelet.cfg and sagelet.dat.\n"
    "\n"
    "Commands:\n";

constexpr std::string_view help_tail =
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"
    "\n"
    "'sagelet COMMAND --help' tells the options of a command.\n";

// The summaries stand in a column after the longest name.
constexpr std::size_t summary_column = 10;

std::string main_help() {
  std::string help(help_head);
  for (const Command* command : commands) {
    if (command->summary.empty()) continue;
    std::string name(command->name);
    name.resize(std::max(summary_column, name.size() + 2), ' ');
    help += "  " + name + std::string(command->summary) + "\n";
  }
  return help + std::string(help_tail);
}

// "init, check, show, schedule, fix, edit, enable or disable"
std::string command_names() {
  std::vector<std::string_view> names;
  for (const Command* command : commands) {
    if (command->run) names.push_back(command->name);
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  return list;
}

// A command's help as this system's sysop reads it. Windows has no root:
// there the option that works as root (--user) is left out.
std::string help_here(std::string_view help) {
#ifdef _WIN32
  std::string out;
  bool in_user = false;
  for (std::size_t start = 0; start < help.size();) {
    std::size_t end = std::min(help.find('\n', start), help.size());
    std::string line(help.substr(start, end - start));
    start = end + 1;
    std::size_t text = line.find_first_not_of(' ');
    if (line.starts_with("      --user")) {
      in_user = true;
      continue;
    }
    // Its words go on in lines set in further, none an option's own.
    if (in_user && text != std::string::npos && text > 6 && line[text] != '-') continue;
    in_user = false;
    for (std::size_t at; (at = line.find(" [--user NAME]")) != std::string::npos;) line.erase(at, 14);
    out += line + "\n";
  }
  return out;
#else
  return std::string(help);
#endif
}

int run_words(const std::vector<std::string_view>& words) {
  if (words.empty()) throw UsageError{"sagelet", "a command is needed: " + command_names()};
  std::string_view name = words.front();
  if (name == "-h" || name == "--help") {
    print(main_help());
    return 0;
  }
  if (name == "--version") {
    print("sagelet " SAGELET_VERSION "\n");
    return 0;
  }
  auto row = std::find_if(std::begin(commands), std::end(commands), [&](const Command* c) { return c->name == name; });
  if (row == std::end(commands)) throw UsageError{"sagelet", "unknown command '" + std::string(name) + "'"};
  const Command& command = **row;
  if (!command.run) {
    complain("sagelet " + std::string(command.name), command.elsewhere);
    return 2;
  }
  Call call = parse_call(command, std::vector<std::string_view>(words.begin() + 1, words.end()));
  if (call.help) {
    print(help_here(command.help));
    return 0;
  }
  return command.run(call);
}

int run(const std::vector<std::string>& arguments) {
  platform::ignore_file_size_signal();
  platform::prepare_output();
  std::vector<std::string_view> words(arguments.begin(), arguments.end());
  return finish_output(reported([&] { return run_words(words); }));
}

}  // namespace
}  // namespace sagelet

#ifdef _WIN32
// Windows hands the words over as UTF-16 here, and through the ANSI code
// page, which holds few of the world's characters, to main.
extern "C" int wmain(int argc, wchar_t** argv) { return sagelet::run(platform::utf8_words(argc, argv)); }
#else
int main(int argc, char** argv) { return sagelet::run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
