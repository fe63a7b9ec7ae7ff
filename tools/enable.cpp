/*
 * Switches the timer of one board on or off, on the running system or in an image below
 * request.root. enable_timer settles the account first, checks the board, gives up if it has
 * errors, and only then writes a drop-in with that account and the writable directories and calls
 * systemctl. disable_timer takes those last steps back. The two share no stored state: both derive
 * the unit name and the drop-in's place from the board path, so system_board_path must give one
 * board the same spelling in both.
 */
#include "tools/enable.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/terminal.h"
#include "tipengine/tip_config.h"
#include "tools/check.h"
#include "tools/image_path.h"
#include "tools/output.h"
#include "tools/usage_error.h"

namespace {

namespace fs = std::filesystem;

const std::string drop_in_name = "sagelet-enable.conf";

std::string host_path(const TimerRequest& request, const std::string& system_path) { return request.root + system_path; }

// sagelet@srv-bbs-tips, as systemd names the board's instance.
std::string instance_of(const std::string& board) {
  std::string name;
  if (platform::run_and_wait({"systemd-escape", "--path", board}, &name) != 0 || name.empty())
    throw std::runtime_error("systemd-escape --path '" + board + "' failed");
  // The command ends its answer with a line end, which would otherwise land in unit names and in
  // the drop-in's path.
  if (name.back() == '\n') name.pop_back();
  return "sagelet@" + name;
}

// The drop-in belongs to the service, not the timer, because User= and ReadWritePaths= apply to
// the process the timer starts. For /srv/bbs/tips it lies in
// /etc/systemd/system/sagelet@srv-bbs-tips.service.d.
std::string drop_in_directory(const TimerRequest& request, const std::string& instance) {
  return request.root + "/etc/systemd/system/" + instance + ".service.d";
}

// systemctl, on the image when there is one.
void systemctl(const TimerRequest& request, std::vector<std::string> words) {
  words.insert(words.begin(), "systemctl");
  if (!request.root.empty()) words.insert(words.begin() + 1, "--root=" + request.root);
  int status = platform::run_and_wait(words);
  if (status != 0) {
    std::string command;
    for (const std::string& word : words) command += (command.empty() ? "" : " ") + word;
    throw std::runtime_error(command + " failed" + (status > 0 ? " with status " + std::to_string(status) : ""));
  }
}

// A path as a unit file takes it: quoted, with its specifier sign doubled.
std::string unit_quoted(const std::string& path) {
  // /srv/50% comes out as "/srv/50%%"; left single, systemd would take the sign and the byte after
  // it as a specifier.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  return quoted + "\"";
}

// A line end in a path would end its line in the drop-in and start another setting.
void refuse_odd_bytes(const std::string& path) {
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      throw std::runtime_error("'" + path + "' holds a control byte: no unit file can name it");
  }
}

// The directories a screen path writes into, each as the kernel reaches it
// through any links: that of the path as written and, when it is a link,
// that of its end, where the programs put the new screen beside the old one.
std::vector<std::string> screen_directories(const TimerRequest& request, const std::string& board, const std::string& screen) {
  fs::path path = sysop::path_of(screen);
  if (!path.is_absolute()) path = sysop::path_of(board) / path;
  fs::path end = sysop::path_of(link_end(request.root, sysop::name_of(path)));
  return {link_end(request.root, sysop::name_of(path.parent_path())), sysop::name_of(end.parent_path())};
}

// Findings through a pipe: each field after its length.
void put_field(std::string& out, const std::string& field) { out += std::to_string(field.size()) + ":" + field; }

// From "5:error4:text" it returns error and leaves "4:text" in the view. The length in front lets
// a field hold colons and line ends; without a colon, or with fewer bytes left than promised, it
// throws.
std::string take_field(std::string_view& in) {
  std::size_t colon = in.find(':');
  std::size_t length = colon == std::string_view::npos ? 0 : std::stoul(std::string(in.substr(0, colon)));
  if (colon == std::string_view::npos || in.size() - colon - 1 < length) throw std::runtime_error("the check sent a broken answer");
  std::string field(in.substr(colon + 1, length));
  in.remove_prefix(colon + 1 + length);
  return field;
}

// On this system the check runs with the rights the pair will have, so that
// a file or directory only root may write is found before the timer fails on
// it. An image's files seen from here say little of the rights its users
// will have once it boots: there the check runs as we are.
std::vector<Finding> check_as(const TimerRequest& request, const std::string& board, const sysop::Account& user,
                              const sysop::Account& group) {
  if (!request.root.empty()) return check_board(request.root, user.id);
  // Only a string comes back from as_user, so each finding crosses as four fields. Their order
  // here and in the loop below must stay the same, as nothing in the answer names them; an empty
  // answer means no findings.
  std::string answer = platform::as_user(user, group, [&] {
    // The service starts in the board directory: every directory above it
    // must let the user through.
    std::error_code error;
    fs::current_path(sysop::path_of(board), error);
    if (error) throw std::runtime_error(user.name + " cannot enter '" + board + "': " + error.message());
    std::string out;
    for (const Finding& finding : check_board("", user.id)) {
      put_field(out, finding.file);
      put_field(out, std::to_string(finding.line));
      put_field(out, finding.severity == Severity::error ? "error" : "warning");
      put_field(out, finding.text);
    }
    return out;
  });
  std::vector<Finding> findings;
  for (std::string_view in = answer; !in.empty();) {
    Finding finding;
    finding.file = take_field(in);
    finding.line = std::stoi(take_field(in));
    finding.severity = take_field(in) == "error" ? Severity::error : Severity::warning;
    finding.text = take_field(in);
    findings.push_back(finding);
  }
  return findings;
}

// Returns the user and hands the group back through the reference. With --user the group is that
// user's primary one; otherwise both come from the board directory, so its group may differ from
// the owner's primary group. Root is refused either way.
sysop::Account run_as(const TimerRequest& request, const std::string& board, sysop::Account& group) {
  if (request.user) {
    std::optional<sysop::Account> user = sysop::user_by_name(request.root, *request.user);
    if (!user) throw std::runtime_error("no user '" + *request.user + "'" + (request.root.empty() ? "" : " in " + request.root + "/etc/passwd"));
    // Tests the number, not the name, so another account with id 0 is refused too.
    if (user->id == 0) throw std::runtime_error("the pair never runs as root: name another user with --user");
    std::optional<sysop::Account> primary = sysop::group_by_id(request.root, user->group);
    if (!primary) throw std::runtime_error("no group " + std::to_string(user->group) + " for user '" + user->name + "'");
    group = *primary;
    return *user;
  }
  platform::FileFacts facts = platform::file_facts(host_path(request, board));
  if (facts.owner == 0)
    throw std::runtime_error("'" + board + "' is owned by root and the pair never runs as root: say whom to run as with --user NAME");
  std::optional<sysop::Account> owner = sysop::user_by_id(request.root, facts.owner);
  if (!owner)
    throw std::runtime_error("the owner of '" + board + "', user " + std::to_string(facts.owner) + ", has no name" +
                             (request.root.empty() ? "" : " in " + request.root + "/etc/passwd") + "; name one with --user");
  std::optional<sysop::Account> owning_group = sysop::group_by_id(request.root, facts.group);
  if (!owning_group) throw std::runtime_error("the group of '" + board + "', " + std::to_string(facts.group) + ", has no name");
  group = *owning_group;
  return *owner;
}

void need_root(const TimerRequest& request, const char* what) {
  if (request.root.empty() && !sysop::running_as_root())
    throw std::runtime_error(std::string("run it as root, as the timer is the system's (or with --root on an image): ") + what +
                             " changes /etc/systemd/system");
}

}  // namespace

std::string system_board_path(const TimerRequest& request) {
  fs::path board = sysop::path_of(request.board.empty() ? "." : request.board);
  if (!request.root.empty() && !board.is_absolute())
    throw UsageError{"sagelet", "with --root the board directory is named as the image names it, from /"};
  if (!board.is_absolute()) board = fs::absolute(board);
  // Works on the text alone and follows no link: /srv/x/../bbs/ becomes /srv/bbs/, and the loop
  // below then takes the last slash off, leaving a lone / as it is.
  std::string path = sysop::name_of(board.lexically_normal());
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string drop_in_text(const sysop::Account& user, const sysop::Account& group, const std::vector<std::string>& writable) {
  std::string text =
      "# Written by 'sagelet enable'; 'sagelet disable' removes it.\n"
      "# The pair runs as the board's owner, never as root, and may write in\n"
      "# the board directory and the directories of its two screens only.\n"
      "[Service]\n"
      "DynamicUser=no\n"
      "User=" + user.name + "\n"
      "Group=" + group.name + "\n";
  for (const std::string& path : writable) text += "ReadWritePaths=" + unit_quoted(path) + "\n";
  return text;
}

int enable_timer(const TimerRequest& request) {
  need_root(request, "enable");
  // Taken before the change of directory below, which would alter what a relative board path
  // means.
  std::string board = system_board_path(request);
  refuse_odd_bytes(board);
  std::string host = host_path(request, board);
  std::error_code error;
  // check_board and read_config open the board's files by bare name, so this must come before
  // both.
  fs::current_path(sysop::path_of(host), error);
  if (error) throw UsageError{"sagelet enable", "cannot enter '" + host + "': " + error.message()};

  sysop::Account group;
  sysop::Account user = run_as(request, board, group);
  std::vector<Finding> findings = check_as(request, board, user, group);
  bool colour = platform::output_is_terminal() && colour_wanted();
  std::string report = findings.empty() ? "" : findings_report(findings, host + "/", colour);
  print(report);
  // Sends the report out before the throw below, whose message points to it as above.
  flush_output();
  for (const Finding& finding : findings) {
    if (finding.severity == Severity::error)
      throw std::runtime_error("the board has errors (above): mend them, then enable it");
  }

  TipConfig config = read_config();
  std::vector<std::string> writable = {board};
  for (const std::string& screen : {config.plain_screen_path, config.ansi_screen_path}) {
    for (const std::string& directory : screen_directories(request, board, screen)) {
      refuse_odd_bytes(directory);
      // The board is in the list from the start, so a screen that lies directly in it adds
      // nothing.
      if (std::find(writable.begin(), writable.end(), directory) == writable.end()) writable.push_back(directory);
    }
  }

  std::string instance = instance_of(board);
  std::string directory = drop_in_directory(request, instance);
  fs::create_directories(sysop::path_of(directory));
  std::string drop_in = directory + "/" + drop_in_name;
  // Written before systemctl is called, so that daemon-reload reads it and the first start already
  // runs under the chosen account.
  platform::replace_file(drop_in, drop_in_text(user, group, writable));
  try {
    if (request.root.empty()) {
      systemctl(request, {"daemon-reload"});
      systemctl(request, {"enable", "--now", instance + ".timer"});
    } else {
      systemctl(request, {"enable", instance + ".timer"});
    }
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(error.what()) + "; " + drop_in + " is written ('sagelet disable' removes it)");
  }
  print(instance + ".timer runs the pair in " + board + " as " + user.name + ":" + group.name + " every quarter hour" +
        (request.root.empty() ? "" : " once the image boots") + ".\n");
  return 0;
}

// Neither enters nor reads the board directory, so a board that has been deleted can still be
// disabled by its path.
int disable_timer(const TimerRequest& request) {
  need_root(request, "disable");
  std::string board = system_board_path(request);
  std::string instance = instance_of(board);
  if (request.root.empty()) {
    systemctl(request, {"disable", "--now", instance + ".timer"});
  } else {
    systemctl(request, {"disable", instance + ".timer"});
  }
  std::string directory = drop_in_directory(request, instance);
  // Reached only when systemctl succeeded; if it throws, the drop-in stays. A drop-in that is
  // already gone is no error.
  fs::remove(sysop::path_of(directory + "/" + drop_in_name));
  std::error_code not_empty;
  // Removes the directory only when it is empty: other drop-ins keep it, and that failure is
  // ignored.
  fs::remove(sysop::path_of(directory), not_empty);
  // Comes after the removal, so that systemd forgets the settings.
  if (request.root.empty()) systemctl(request, {"daemon-reload"});
  print(instance + ".timer is stopped and disabled.\n");
  return 0;
}
