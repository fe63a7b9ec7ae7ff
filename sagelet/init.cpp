#include "sagelet/init.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "platform/accounts.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/whole_files.h"
#include "sagelet/board_place.h"
#include "sagelet/board_rules.h"
#include "sagelet/command.h"
#include "sagelet/output.h"
#include "sagelet/run_board.h"
#include "sagelet/text_display.h"
#include "sagelet/usage_error.h"
#include "sagelet/write_places.h"
#include "textio/program_files.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace sagelet {

namespace {

namespace fs = std::filesystem;

const std::string command = "sagelet init";

constexpr std::string_view init_help =
    "Usage: sagelet init [--user NAME] [DIR]\n"
    "Makes a board in DIR (default: the current directory; made when missing)\n"
    "from the sample board of the install: sagelet.cfg and sagelet.dat copied,\n"
    "SGLT10-2.EXE linked to the installed one (on Windows, SGLT10-1.EXE,\n"
    "SGLT10-2.EXE, sagelet.exe and sagelet-run.cmd copied). A file of\n"
    "the board that is there already is named and left as it is. It ends with\n"
    "'sagelet check'.\n"
    "\n"
    "      --user NAME  run as root: the board is NAME's, made with NAME's rights\n"
    "                   (without it, the owner of DIR's)\n"
    "  -h, --help       show this help and end\n"
    "\n"
    "Exit status: 0 when the board is made and the check finds no errors\n"
    "(warnings alone leave it 0), 1 when not, 2 on a usage error.\n";

// Where the install puts the sample board, from the directory of the programs.
#ifdef _WIN32
constexpr std::string_view sample_from_programs = "..\\example";
// What the task runs in the board, in the folder above the programs.
const std::string run_script = "sagelet-run.cmd";
#else
constexpr std::string_view sample_from_programs = "../share/sagelet/example";
#endif

// Runs work, whose failure is init's own: said in its name once what work
// printed is out.
int in_name(const std::function<int()>& work) {
  try {
    return work();
  } catch (const std::exception& error) {
    flush_output();
    complain(command, error.what());
    return 1;
  }
}

#ifndef _WIN32
// The board as root opens it: by the rule (board_access.h), made for the
// user named, else for the one user who may change it. Root makes what is
// missing where only root may change the way there; else the user does,
// in the child, as work_in_board says.
OpenBoard board_as_root(const InitRequest& request) {
  if (request.user) {
    std::optional<platform::Account> named = platform::user_by_name("", *request.user);
    if (!named) throw UsageError{command, "no user '" + *request.user + "'"};
    if (named->id == 0) throw UsageError{command, "the pair never runs as root: name the board's sysop with --user"};
  }
  OpenBoard board =
      open_board(BoardPlace{.directory = request.board, .root = "", .user = request.user}, command, BoardUse::make);
  std::string where = board.path;
  for (const std::string& name : board.missing) where += (where == "/" ? "" : "/") + name;
  // A board enable would refuse is made nowhere: nor is a directory of the
  // system's given to a user.
  if (system_directory(where))
    throw UsageError{command, name_in_quotes(where) +
                                  " is a directory of the system's, no board's: name a directory of the board's own"};
  if (!board.rights) {
    if (!board.missing.empty())
      throw UsageError{command, "say whose board it is with --user NAME: the pair never runs as root"};
    throw UsageError{command, shown_name(request.board) +
                                  " is root's: say whose board it is with --user NAME (the pair never runs as root)"};
  }
  if (!board.missing.empty() && board.root_only) {
    // The directories above it are root's, as mkdir -p makes them.
    platform::enter_directory(board.directory);
    board.directory = make_board_directories(board.missing, &board.rights->user);
    board.path = where;
    board.missing.clear();
    print(shown_name(request.board) + ": made, owned by " +
          shown_name(board.rights->user.name + ":" + board.rights->group.name) + "\n");
  }
  return board;
}
#endif

// The board opened, and made when missing, with the rights to make it with:
// as root, its user's; our own otherwise.
OpenBoard opened_board(const InitRequest& request, const std::string& shown) {
#ifndef _WIN32
  if (platform::running_as_root()) return board_as_root(request);
#endif
  if (request.user)
    throw UsageError{command, "--user is for root, making a board for another user; the board you make is yours"};
  // A board enable would refuse is made nowhere, links followed.
  std::error_code unknown;
  std::string where = platform::name_of(fs::weakly_canonical(fs::absolute(platform::path_of(request.board)), unknown));
  while (where.size() > 1 && where.back() == '/') where.pop_back();
  if (!unknown && system_directory(where))
    throw UsageError{command, name_in_quotes(where) +
                                  " is a directory of the system's, no board's: name a directory of the board's own"};
  fs::path board = platform::path_of(request.board);
  if (!fs::exists(board)) {
    std::error_code failed;
    fs::create_directories(board, failed);
    if (failed) {
      // Named by the directory that refuses it, the deepest one there.
      fs::path there = fs::absolute(board).lexically_normal();
      std::error_code none;
      while (there.has_relative_path() && !fs::exists(there, none)) there = there.parent_path();
      std::string why = failed == std::errc::permission_denied
                            ? missing_write_right("you", platform::name_of(there / "new"))
                            : failed.message();
      throw std::runtime_error(shown + ": cannot be made: " + why);
    }
    print(shown + ": made\n");
  }
  return open_board(BoardPlace{.directory = request.board, .root = "", .user = std::nullopt}, command);
}

// Makes one file of the board by make, which gives false when the name is
// taken: then the file there is named and left as it is.
bool make_file(const std::string& prefix, std::string_view name, const std::string& made, const std::string& who,
               const std::string& mend, const std::function<bool()>& make) {
  std::string shown = shown_name(prefix + std::string(name));
  try {
    if (!make()) {
      print(shown + ": there already; left as it is\n");
      return true;
    }
  } catch (const fs::filesystem_error& error) {
    if (error.code() == std::errc::permission_denied)
      throw std::runtime_error(shown + ": " + missing_write_right(who, std::string(name)) + mend);
    complain(command, shown + ": " + error.code().message());
    return false;
  }
  print(shown + ": " + made + "\n");
  return true;
}

// A copy that never takes the place of a file there: the new file is
// opened exclusively, and one cut short (a full disk) is taken away again.
// A source WHO may not read is named, not taken for the board's fault.
bool copy_new(const std::string& from, const std::string& to, const std::string& who) {
  std::error_code error;
  if (fs::copy_file(platform::path_of(from), platform::path_of(to), fs::copy_options::none, error)) return true;
  if (error == std::errc::file_exists) return false;
  if (error == std::errc::permission_denied && !std::ifstream(platform::path_of(from), std::ios::binary))
    throw std::runtime_error(who + " cannot read " + name_in_quotes(from) + ": " + error.message());
  std::error_code kept;
  if (error != std::errc::permission_denied && fs::is_regular_file(fs::symlink_status(platform::path_of(to), kept)))
    fs::remove(platform::path_of(to), kept);
  throw fs::filesystem_error("copy", platform::path_of(to), error);
}

}  // namespace

InstalledBoard installed_board() {
  fs::path programs = platform::path_of(platform::own_directory().value_or(""));
  return {platform::name_of((programs / platform::path_of(sample_from_programs)).lexically_normal()),
          platform::name_of(programs / platform::path_of(ansi_program))};
}

int init_board(const InitRequest& request, const InstalledBoard& installed) {
  for (std::string_view name : {config_file_name, tips_file_name}) {
    if (!fs::is_regular_file(platform::path_of(installed.sample) / platform::path_of(std::string(name))))
      throw std::runtime_error("no sample board in " + name_in_quotes(installed.sample) +
                               ", where sagelet looks for it (" + std::string(sample_from_programs) +
#ifdef _WIN32
                               " from its own folder): run the bin\\sagelet.exe of the unpacked zip, beside whose "
                               "bin folder the sample board stands in example");
#else
                               " from its own directory): is sagelet installed?");
#endif
  }
  if (!fs::is_regular_file(platform::path_of(installed.program)))
    throw std::runtime_error("no " + std::string(ansi_program) + " beside sagelet: " +
                             name_in_quotes(installed.program) + " is missing; is sagelet installed?");
  std::string prefix = BoardPlace{.directory = request.board, .root = "", .user = request.user}.prefix();
  std::string shown = shown_name(request.board);
  OpenBoard board = opened_board(request, shown);
  const std::optional<Rights>& rights = board.rights;
  std::string who = rights ? rights->user.name : "you";
  std::string full = board.path;
  for (const std::string& name : board.missing) full += (full == "/" ? "" : "/") + name;
  std::string mend =
      rights ? "; give it to " + who + " first: chown " + shell_word(who + ":") + " " + shell_path(full) : "";
  bool colour = platform::output_is_terminal() && colour_wanted();
#ifndef _WIN32
  // Asked here: the work below may run with the user's rights.
  bool as_root = platform::running_as_root();
#endif
  // The timer's runs must pass every directory above the board too.
  board.by_path = true;

  return on_board(board, [&] {
    return in_name([&] {
#ifndef _WIN32
      // Made with the user's rights, where the user may change the way.
      if (!board.missing.empty()) {
        make_board_directories(board.missing, rights ? &rights->user : nullptr);
        print(shown + ": made, owned by " + shown_name(rights->user.name + ":" + rights->group.name) + "\n");
      }
#endif
      bool made = true;
      for (std::string_view name : {config_file_name, tips_file_name}) {
        std::string from =
            platform::name_of(platform::path_of(installed.sample) / platform::path_of(std::string(name)));
        made = make_file(prefix, name, "copied from " + shown_name(from), who, mend,
                         [&] { return copy_new(from, std::string(name), who); }) &&
               made;
      }
#ifdef _WIN32
      // Windows links only for administrators: the board keeps copies, of
      // all that the task runs in it.
      fs::path programs = platform::path_of(installed.program).parent_path();
      std::vector<std::pair<std::string, std::string>> copies;
      for (std::string_view program : {plain_program, ansi_program, std::string_view("sagelet.exe")})
        copies.emplace_back(platform::name_of(programs / platform::path_of(std::string(program))), program);
      copies.emplace_back(platform::name_of((programs / ".." / run_script).lexically_normal()), run_script);
      for (const auto& [from, name] : copies) {
        made = make_file(prefix, name, "copied from " + shown_name(from), who, mend,
                         [&] { return copy_new(from, name, who); }) &&
               made;
      }
#else
      made = make_file(prefix, ansi_program, "a link to " + shown_name(installed.program), who, mend, [&] {
        std::error_code taken;
        fs::create_symlink(platform::path_of(installed.program), platform::path_of(ansi_program), taken);
        if (taken == std::errc::file_exists) return false;
        if (taken) throw fs::filesystem_error("link", platform::path_of(ansi_program), taken);
        return true;
      }) && made;
#endif
      std::vector<Finding> findings = check_board({}, rights ? std::optional(rights->user.id) : std::nullopt);
      print(findings_report(findings, prefix, colour));
#ifdef _WIN32
      if (made && !has_errors(findings))
        print("To run it every quarter hour: sagelet.exe enable " +
              shown_name(full.find_first_of(" &()^%!") == std::string::npos ? full : "\"" + full + "\"") + "\n");
#else
      if (made && !has_errors(findings))
        print("To run it every quarter hour: " + std::string(as_root ? "" : "sudo ") + "sagelet enable " +
              shell_path(request.board) + "\n");
#endif
      return made && !has_errors(findings) ? 0 : 1;
    });
  });
}

namespace {

constexpr Option init_options[] = {{"--user", true}};

int run_init(const Call& call) {
  InitRequest request{call.board.directory.value_or("."), call.board.user};
  if (request.board.empty()) throw UsageError{command, "the board directory is an empty name"};
  return in_name([&] { return init_board(request, installed_board()); });
}

}  // namespace

const Command init_command{.name = "init",
                           .summary = "make a board in DIR from the installed sample, then check it",
                           .help = init_help,
                           .options = init_options,
                           .run = run_init};

}  // namespace sagelet
