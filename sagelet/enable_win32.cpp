// sagelet enable and disable on Windows: the board's task in the Task
// Scheduler, registered from the task of the zip filled in (task_xml.h)
// and taken away again, both by schtasks. Linux's: enable.cpp.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "platform/children.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/utf16.h"
#include "platform/whole_files.h"
#include "sagelet/board_rules.h"
#include "sagelet/command.h"
#include "sagelet/output.h"
#include "sagelet/run_board.h"
#include "sagelet/task_xml.h"
#include "sagelet/text_display.h"
#include "textio/program_files.h"
#include "tipengine/tip_config.h"

namespace sagelet {

namespace {

namespace fs = std::filesystem;

// Where the filled-in task is kept in the board: what was registered, for
// the sysop to read or import again.
const std::string task_file_name = "sagelet-task.xml";

// What the task runs in the board.
constexpr std::string_view task_runs[] = {"sagelet-run.cmd", plain_program, ansi_program, "sagelet.exe"};

// The board folder as the task names it: absolute, without a separator at
// its end.
std::string board_folder(const Call& call) {
  fs::path named = platform::path_of(call.board.directory.value_or("."));
  std::string folder = platform::name_of(fs::absolute(named).lexically_normal());
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

// The XML as UTF-16 with its byte order mark and CR LF line ends, the form
// the Task Scheduler writes and schtasks reads.
std::string as_utf16_file(std::string xml) {
  std::size_t declared = xml.find("encoding=\"UTF-8\"");
  if (declared != std::string::npos) xml.replace(declared, 16, "encoding=\"UTF-16\"");
  std::string lines;
  for (char c : xml) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::wstring wide;
  if (!platform::to_utf16(lines, wide)) throw std::runtime_error("the board folder's name is no UTF-8");
  std::string bytes = "\xFF\xFE";
  for (wchar_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8 & 0xFF);
  }
  return bytes;
}

// Runs schtasks with the words; what it printed, and a failure raised with
// what it said and whether an elevated prompt may be what it needs.
void run_schtasks(const std::vector<std::string>& words) {
  // Windows' own, never one in the board or the current folder, where
  // CreateProcess would look first.
  std::vector<std::string> line{platform::system_program("schtasks.exe")};
  line.insert(line.end(), words.begin(), words.end());
  std::string said;
  std::optional<int> status = platform::run_and_wait(line, &said);
  if (status == 0) return;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  std::string command = "schtasks";
  for (const std::string& word : words)
    command += " " + (word.find(' ') == std::string::npos ? word : "\"" + word + "\"");
  std::string why = command + (!status ? " could not be run" : " failed with status " + std::to_string(*status)) +
                    (said.empty() ? "" : ": " + said);
  if (!platform::running_elevated())
    why += "; if it was refused access, run it again in a Command Prompt opened with 'Run as administrator'";
  throw std::runtime_error(why);
}

void say(const std::string& text) { print(shown_name(text) + "\n"); }

int enable_task(const Call& call) {
  std::string folder = board_folder(call);
  if (!fs::is_directory(platform::path_of(folder))) {
    complain(call.command, folder + ": no such folder; make the board with: sagelet.exe init " + folder);
    return 1;
  }
  return on_board(call, [&] {
    for (std::string_view name : task_runs) {
      if (!fs::is_regular_file(platform::path_of(std::string(name)))) {
        complain(call.command, folder + "\\" + std::string(name) +
                                   ": missing; the task runs it in the board (the unpacked zip's bin\\sagelet.exe "
                                   "init copies it in)");
        return 1;
      }
    }
    std::vector<Finding> findings = check_board({});
    bool errors = std::any_of(findings.begin(), findings.end(),
                              [](const Finding& finding) { return finding.severity == Severity::error; });
    if (errors) {
      print(findings_report(findings, folder + "\\", platform::output_is_terminal() && colour_wanted()));
      flush_output();
      complain(call.command, "the check finds errors in " + folder + ": mend them first; no task is registered");
      return 1;
    }
    std::string name = task_name(folder);
    std::string file = folder + "\\" + task_file_name;
    try {
      platform::replace_file(task_file_name, as_utf16_file(filled_task(folder)), "");
      run_schtasks({"/Create", "/XML", file, "/TN", name, "/F"});
    } catch (const std::exception& error) {
      flush_output();
      complain(call.command, error.what());
      return 1;
    }
    const char* user = std::getenv("USERNAME");
    say("Registered the task \"" + name + "\" (from " + file + "): it runs the pair in " + folder +
        " every quarter hour, 30 seconds past, as " + (user && *user ? std::string(user) : "you") +
        ", logged on or not.");
    return 0;
  });
}

int disable_task(const Call& call) {
  std::string folder = board_folder(call);
  std::string name = task_name(folder);
  try {
    run_schtasks({"/Delete", "/TN", name, "/F"});
  } catch (const std::exception& error) {
    complain(call.command, error.what());
    return 1;
  }
  say("Removed the task \"" + name + "\": the pair no longer runs in " + folder + ".");
  return 0;
}

constexpr std::string_view enable_help =
    "Usage: sagelet enable [DIR]\n"
    "Registers the Task Scheduler task that runs the pair in the board folder\n"
    "DIR (default: the current folder) every quarter hour, 30 seconds past, as\n"
    "you, logged on or not. It checks the board first and refuses when the\n"
    "check finds errors or the board lacks what the task runs there\n"
    "(sagelet-run.cmd, SGLT10-1.EXE, SGLT10-2.EXE, sagelet.exe), then writes\n"
    "the task, filled in, as DIR\\sagelet-task.xml and registers it with\n"
    "schtasks /Create as Sagelet\\NAME, NAME being DIR's path. Where Windows\n"
    "refuses, run it in a Command Prompt opened with 'Run as administrator'.\n"
    "\n"
    "  -h, --help  show this help and end\n";

constexpr std::string_view disable_help =
    "Usage: sagelet disable [DIR]\n"
    "Removes the task that 'sagelet enable' registered for the board folder\n"
    "DIR (default: the current folder), with schtasks /Delete.\n";

}  // namespace

const Command enable_command{.name = "enable",
                             .summary = "run the pair in DIR every quarter hour, from the Task Scheduler",
                             .help = enable_help,
                             .run = enable_task};
const Command disable_command{.name = "disable", .summary = "stop doing so", .help = disable_help, .run = disable_task};

}  // namespace sagelet
