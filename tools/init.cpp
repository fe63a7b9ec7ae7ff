/*
 * Makes a board directory from the installed sample and ends by checking it. run_init turns the
 * parsed call into a request and passes it, with the installed paths, to init_board. That first
 * checks the install and the place, then settles whose rights apply, making the directory when
 * missing, and last enters it and makes the files under those rights. The order matters: the
 * install and the place are checked before anything is created, and the files are made by bare
 * name, which works only once the board is the current directory.
 */
#include "tools/init.h"

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "platform/terminal.h"
#include "textio/program_files.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"
#include "tools/board_place.h"
#include "tools/board_rules.h"
#include "tools/command.h"
#include "tools/output.h"
#include "tools/run_board.h"
#include "tools/sysop_platform.h"
#include "tools/text_display.h"
#include "tools/usage_error.h"
#include "tools/write_places.h"

namespace {

namespace fs = std::filesystem;

const std::string command = "sagelet init";

constexpr std::string_view init_help =
    "Usage: sagelet init [--user NAME] [DIR]\n"
    "Makes a board in DIR (default: the current directory; made when missing)\n"
    "from the sample board of the install: sagelet.cfg and sagelet.dat copied,\n"
    "SGLT10-2.EXE linked to the installed one (on Windows, copied). A file of\n"
    "the board that is there already is named and left as it is. It ends with\n"
    "'sagelet check'.\n"
    "\n"
    "      --user NAME  run as root: the board is NAME's, made with NAME's rights\n"
    "                   (without it, the owner of DIR's)\n"
    "  -h, --help       show this help and end\n"
    "\n"
    "Exit status: 0 when the board is made and the check finds nothing, 1\n"
    "when not, 2 on a usage error.\n";

// Where the install puts the sample board, from the directory of the programs.
#ifdef _WIN32
constexpr std::string_view sample_from_programs = "../example";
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
// The group is the one in the user's own record. An id without a group entry is an error here,
// before rights_as_root has created any directory, since Rights needs both accounts.
Rights rights_of(const sysop::Account& user) {
  std::optional<sysop::Account> group = sysop::group_by_id("", user.group);
  if (!group) throw std::runtime_error("no group " + std::to_string(user.group) + " for user " + user.name);
  return {user, *group};
}

// Whose board root makes: the user named, else the board directory's owner;
// the directory is made for that user when missing.
Rights rights_as_root(const InitRequest& request, const std::string& shown) {
  // Looked up before the directory is examined, so a mistyped name is refused with nothing made.
  std::optional<sysop::Account> named;
  if (request.user) {
    named = sysop::user_by_name("", *request.user);
    if (!named) throw UsageError{command, "no user '" + *request.user + "'"};
    // The id is tested and not the name, so another account name that has id 0 is refused too.
    if (named->id == 0) throw UsageError{command, "the pair never runs as root: name the board's sysop with --user"};
  }
  platform::FileFacts facts = platform::file_facts(request.board);
  if (facts.kind == platform::FileKind::missing) {
    if (!named) throw UsageError{command, "say whose board it is with --user NAME: the pair never runs as root"};
    Rights rights = rights_of(*named);
    // The directories above it are root's, as mkdir -p makes them.
    fs::path normal = sysop::path_of(request.board).lexically_normal();
    // The parent of "/srv/b/" must be "/srv", but the trailing slash leaves an empty file name,
    // and one parent_path() gives only "/srv/b". Such a path therefore takes a second step up;
    // "/srv/b" takes one.
    fs::path above = (normal.has_filename() ? normal : normal.parent_path()).parent_path();
    // A plain name such as "b" has no parent part, and create_directories would fail on an empty
    // path.
    if (!above.empty()) fs::create_directories(above);
    platform::make_directory_for(request.board, rights.user, rights.group);
    print(shown + ": made, owned by " + shown_name(rights.user.name + ":" + rights.group.name) + "\n");
    return rights;
  }
  // A directory that exists is not given to the named user here. If that user lacks rights in it,
  // a later step of init_board fails and says so.
  if (named) return rights_of(*named);
  if (facts.owner == 0)
    throw UsageError{command,
                     shown + " is root's: say whose board it is with --user NAME (the pair never runs as root)"};
  // The facts give only a number, while the rights need an account, so an owner id without a user
  // entry cannot be used.
  std::optional<sysop::Account> owner = sysop::user_by_id("", facts.owner);
  if (!owner)
    throw UsageError{command, "the owner of " + shown + ", user " + std::to_string(facts.owner) +
                                  ", has no name; name one with --user"};
  return rights_of(*owner);
}
#endif

// Whose rights make the board: as root, its user's; our own otherwise,
// the directory made when missing.
std::optional<Rights> board_rights(const InitRequest& request, const std::string& shown) {
#ifndef _WIN32
  if (sysop::running_as_root()) return rights_as_root(request, shown);
#endif
  if (request.user)
    throw UsageError{command, "--user is for root, making a board for another user; the board you make is yours"};
  fs::path board = sysop::path_of(request.board);
  // Tested first so that "made" is printed only for a directory this run created.
  if (!fs::exists(board)) {
    fs::create_directories(board);
    print(shown + ": made\n");
  }
  // No rights to change to: init_board then speaks of "you" and has no chown advice to give.
  return std::nullopt;
}

// Makes one file of the board by make, which gives false when the name is
// taken: then the file there is named and left as it is.
bool make_file(const std::string& prefix, std::string_view name, const std::string& made, const std::string& who,
               const std::string& mend, const std::function<bool()>& make) {
  std::string shown = shown_name(prefix + std::string(name));
  try {
    // A taken name counts as success, so a second run over a finished board can still end with 0
    // if the check finds nothing.
    if (!make()) {
      print(shown + ": there already; left as it is\n");
      return true;
    }
  } catch (const fs::filesystem_error& error) {
    // A missing right ends the whole run through in_name, with the advice in mend. Other file
    // errors are reported and give false, so the caller goes on to the next file.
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
bool copy_new(const std::string& from, const std::string& to) {
  std::error_code error;
  // With copy_options::none an existing target is an error and is not overwritten, which is what
  // makes the next line's answer possible.
  if (fs::copy_file(sysop::path_of(from), sysop::path_of(to), fs::copy_options::none, error)) return true;
  if (error == std::errc::file_exists) return false;
  std::error_code kept;
  // The taken name has already returned, so a regular file found here is taken for the part of our
  // own copy. After a refused permission nothing is removed. symlink_status looks at the name
  // itself and does not follow a link.
  if (error != std::errc::permission_denied && fs::is_regular_file(fs::symlink_status(sysop::path_of(to), kept)))
    fs::remove(sysop::path_of(to), kept);
  throw fs::filesystem_error("copy", sysop::path_of(to), error);
}

}  // namespace

InstalledBoard installed_board() {
  fs::path programs = sysop::path_of(platform::own_directory());
  // With the programs in /usr/bin, "/usr/bin/../share/sagelet/example" becomes
  // "/usr/share/sagelet/example". The ".." is resolved in the text alone, without asking the file
  // system.
  return {sysop::name_of((programs / sysop::path_of(sample_from_programs)).lexically_normal()),
          sysop::name_of(programs / sysop::path_of(ansi_program))};
}

int init_board(const InitRequest& request, const InstalledBoard& installed) {
  // Both sample files and then the program are looked for before board_rights can make a
  // directory, so an incomplete install leaves no empty board behind.
  for (std::string_view name : {config_file_name, tips_file_name}) {
    if (!fs::is_regular_file(sysop::path_of(installed.sample + "/" + std::string(name))))
      throw std::runtime_error("no sample board in " + name_in_quotes(installed.sample) +
                               ", where sagelet looks for it (" + std::string(sample_from_programs) +
                               " from its own directory): is sagelet installed?");
  }
  if (!fs::is_regular_file(sysop::path_of(installed.program)))
    throw std::runtime_error("no " + std::string(ansi_program) + " beside sagelet: " +
                             name_in_quotes(installed.program) + " is missing; is sagelet installed?");
  std::string prefix = BoardPlace{.directory = request.board, .root = "", .user = request.user}.prefix();
  std::string shown = shown_name(request.board);
#ifndef _WIN32
  // A board enable would refuse is made nowhere, links followed: nor is a
  // directory of the system's given to a user.
  std::error_code unknown;
  // weakly_canonical follows the links in the part that exists and keeps the rest, so a board not
  // yet made can be judged too. Trailing slashes go next, as the name is compared without them.
  std::string where = sysop::name_of(fs::weakly_canonical(fs::absolute(sysop::path_of(request.board)), unknown));
  while (where.size() > 1 && where.back() == '/') where.pop_back();
  if (!unknown && system_directory(where))
    throw UsageError{command, name_in_quotes(where) +
                                  " is a directory of the system's, no board's: name a directory of the board's own"};
#endif
  // From here on the directory exists, or an exception has ended the run.
  std::optional<Rights> rights = board_rights(request, shown);
  // Made absolute while the current directory is still the one the user named the board from.
  std::string board = sysop::name_of(fs::absolute(sysop::path_of(request.board)));
  std::string who = rights ? rights->user.name : "you";
  std::string mend = rights ? "; give it to " + who + " first: chown " + who + ": " + name_in_quotes(board) : "";
  bool colour = platform::output_is_terminal() && colour_wanted();

  return reported_with_rights(rights, [&] {
    // Failures are caught inside the call that runs with the user's rights, so they come out of it
    // as status 1 and not as an exception.
    return in_name([&] {
      // Entered with the user's rights: the timer's runs must pass every
      // directory above the board too.
      std::error_code error;
      fs::current_path(sysop::path_of(board), error);
      if (error) throw std::runtime_error(who + " cannot enter " + name_in_quotes(board) + ": " + error.message());
      bool made = true;
      for (std::string_view name : {config_file_name, tips_file_name}) {
        std::string from = installed.sample + "/" + std::string(name);
        // make_file stands to the left of && so that it runs even after an earlier file failed;
        // the other way round, one failure would skip the rest.
        made = make_file(prefix, name, "copied from " + shown_name(from), who, mend,
                         [&] { return copy_new(from, std::string(name)); }) &&
               made;
      }
#ifdef _WIN32
      // Windows links only for administrators: the board keeps a copy.
      made = make_file(prefix, ansi_program, "copied from " + shown_name(installed.program), who, mend,
                       [&] { return copy_new(installed.program, std::string(ansi_program)); }) &&
             made;
#else
      made = make_file(prefix, ansi_program, "a link to " + shown_name(installed.program), who, mend, [&] {
        std::error_code taken;
        // A link is refused with file_exists even when the name there is a link that leads
        // nowhere, so an existing link of the sysop's stays. Other errors are thrown for make_file
        // to sort.
        fs::create_symlink(sysop::path_of(installed.program), sysop::path_of(ansi_program), taken);
        if (taken == std::errc::file_exists) return false;
        if (taken) throw fs::filesystem_error("link", sysop::path_of(ansi_program), taken);
        return true;
      }) && made;
#endif
      // The check runs even when a file could not be made, so its report also covers a board left
      // incomplete. As root it is given the id of the board's user.
      std::vector<Finding> findings = check_board({}, rights ? std::optional(rights->user.id) : std::nullopt);
      print(findings_report(findings, prefix, colour));
#ifndef _WIN32
      if (made && findings.empty()) print("To run it every quarter hour: sagelet enable " + shown + " (as root)\n");
#endif
      // Either a failed file or a finding gives 1; the hint about enable is printed only when
      // there is neither.
      return made && findings.empty() ? 0 : 1;
    });
  });
}

namespace {

constexpr Option init_options[] = {{"--user", true}};

int run_init(const Call& call) {
  InitRequest request{call.board.directory.value_or("."), call.board.user};
  // Refused here, since later steps would turn an empty name into a path of its own.
  if (request.board.empty()) throw UsageError{command, "the board directory is an empty name"};
  return in_name([&] { return init_board(request, installed_board()); });
}

}  // namespace

const Command init_command{.name = "init",
                           .summary = "make a board in DIR from the installed sample, then check it",
                           .help = init_help,
                           .options = init_options,
                           .run = run_init};
