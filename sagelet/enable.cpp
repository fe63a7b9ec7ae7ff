#include "sagelet/enable.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/accounts.h"
#include "platform/children.h"
#include "platform/terminal.h"
#include "platform/whole_files.h"
#include "sagelet/board_rules.h"
#include "sagelet/command.h"
#include "sagelet/image_path.h"
#include "sagelet/output.h"
#include "sagelet/run_board.h"
#include "sagelet/text_display.h"
#include "sagelet/usage_error.h"
#include "sagelet/write_places.h"
#include "textio/run_time_error.h"
#include "tipengine/tip_config.h"

namespace sagelet {

namespace {

namespace fs = std::filesystem;

const std::string drop_in_name = "sagelet-enable.conf";

std::string host_path(const BoardPlace& board, const std::string& system_path) { return board.root + system_path; }

// sagelet@srv-bbs-tips, as systemd names the board's instance.
std::string instance_of(const std::string& board) {
  std::string name;
  if (platform::run_and_wait({"systemd-escape", "--path", board}, &name) != 0 || name.empty())
    throw std::runtime_error("systemd-escape --path '" + board + "' failed");
  if (name.back() == '\n') name.pop_back();
  return "sagelet@" + name;
}

std::string drop_in_directory(const BoardPlace& place, const std::string& instance) {
  return place.root + "/etc/systemd/system/" + instance + ".service.d";
}

// systemctl, on the image when there is one.
void systemctl(const BoardPlace& place, std::vector<std::string> words) {
  words.insert(words.begin(), "systemctl");
  if (!place.root.empty()) words.insert(words.begin() + 1, "--root=" + place.root);
  std::optional<int> status = platform::run_and_wait(words);
  if (status != 0) {
    std::string command;
    for (const std::string& word : words) {
      if (!command.empty()) command += ' ';
      command += shell_word(word);
    }
    throw std::runtime_error(command + " failed" + (status ? " with status " + std::to_string(*status) : ""));
  }
}

// A path as a unit file takes it within quotes: '"' and '\\' escaped, the
// specifier sign doubled.
std::string unit_escaped(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

std::string unit_quoted(const std::string& path) { return "\"" + unit_escaped(path) + "\""; }

// A value of a setting as unit_quoted wrote it.
std::string unit_unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  std::string path;
  for (std::size_t k = 0; k < value.size(); ++k) {
    if (value[k] == '\\' && k + 1 < value.size())
      ++k;
    else if (value[k] == '%' && k + 1 < value.size() && value[k + 1] == '%')
      ++k;
    path += value[k];
  }
  return path;
}

void refuse_odd_bytes(const std::string& path) {
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      throw std::runtime_error("'" + path + "' holds a control byte: no unit file can name it");
  }
}

// Findings through a pipe: each field after its length.
void put_field(std::string& out, const std::string& field) { out += std::to_string(field.size()) + ":" + field; }

// What the check sends is the board user's: taken apart as input.
std::string take_field(std::string_view& in) {
  std::size_t colon = in.find(':');
  bool number = colon != std::string_view::npos && colon > 0 && colon < 10 &&
                in.substr(0, colon).find_first_not_of("0123456789") == std::string_view::npos;
  std::size_t length = number ? std::stoul(std::string(in.substr(0, colon))) : 0;
  if (!number || in.size() - colon - 1 < length) throw std::runtime_error("the check sent a broken answer");
  std::string field(in.substr(colon + 1, length));
  in.remove_prefix(colon + 1 + length);
  return field;
}

// What the check of a board hands back: its findings, and the directories
// the pair is to write in, made from the very sagelet.cfg it checked.
struct CheckedBoard {
  std::vector<Finding> findings;
  std::vector<std::string> writable;
};

std::string sent(const CheckedBoard& checked) {
  std::string out;
  put_field(out, std::to_string(checked.findings.size()));
  for (const Finding& finding : checked.findings) {
    put_field(out, finding.file);
    put_field(out, std::to_string(finding.line));
    put_field(out, finding.severity == Severity::error ? "error" : "warning");
    put_field(out, finding.text);
    put_field(out, finding.kind);
  }
  for (const std::string& directory : checked.writable) put_field(out, directory);
  return out;
}

CheckedBoard received(std::string_view in) {
  CheckedBoard checked;
  std::string count_field = take_field(in);
  if (count_field.empty() || count_field.size() > 9 || count_field.find_first_not_of("0123456789") != std::string::npos)
    throw std::runtime_error("the check sent a broken answer");
  for (std::size_t count = std::stoul(count_field); count > 0; --count) {
    Finding finding;
    finding.file = take_field(in);
    std::string line = take_field(in);
    if (line.empty() || line.size() > 9 || line.find_first_not_of("0123456789") != std::string::npos)
      throw std::runtime_error("the check sent a broken answer");
    finding.line = std::stoi(line);
    finding.severity = take_field(in) == "error" ? Severity::error : Severity::warning;
    finding.text = take_field(in);
    finding.kind = take_field(in);
    checked.findings.push_back(finding);
  }
  while (!in.empty()) checked.writable.push_back(take_field(in));
  return checked;
}

// The board directory and the directories of both screens, each once.
std::vector<std::string> writable_directories(const std::string& root, const std::string& board,
                                              const TipConfig& config) {
  std::vector<std::string> writable = {board};
  for (const std::string& screen : {config.plain_screen_path, config.ansi_screen_path}) {
    // A device is written in place: its directory stays as it is.
    platform::FileKind kind = platform::file_facts(in_image(root, link_end(root, screen))).kind;
    if (kind == platform::FileKind::device || kind == platform::FileKind::null_device) continue;
    for (const std::string& directory : screen_directories(root, board, screen)) {
      // On this system, a directory the pair may not write is opened for
      // nothing (check has made sure that the screen's own is not one).
      if (root.empty() && !may_make_file_in(directory)) continue;
      if (std::find(writable.begin(), writable.end(), directory) == writable.end()) writable.push_back(directory);
    }
  }
  return writable;
}

// On this system the check runs with the rights the pair will have, in the
// board open, so that a file or directory only root may write is found
// before the timer fails on it. An image's files seen from here say little
// of the rights its users will have once it boots: there the check runs as
// we are, in the image's board directory.
CheckedBoard check_for_pair(const BoardPlace& place, const OpenBoard& board, const Rights& pair) {
  std::string answer = in_board(board, [&] {
    CheckedBoard checked;
    TipConfig config;
    checked.findings = check_board(place, pair.user.id, &config);
    bool errors = std::any_of(checked.findings.begin(), checked.findings.end(),
                              [](const Finding& finding) { return finding.severity == Severity::error; });
    if (!errors) checked.writable = writable_directories(place.root, board.path, config);
    return sent(checked);
  });
  return received(answer);
}

// Returns whom the pair is to run as: the user --user names, else the owner
// of the board directory, never root. Raises std::runtime_error.
Rights pair_rights(const BoardPlace& place, const std::string& board) {
  if (place.user) {
    std::optional<platform::Account> user = platform::user_by_name(place.root, *place.user);
    if (!user)
      throw std::runtime_error("no user '" + *place.user + "'" +
                               (place.root.empty() ? "" : " in " + place.root + "/etc/passwd"));
    if (user->id == 0) throw std::runtime_error("the pair never runs as root: name another user with --user");
    std::optional<platform::Account> primary = platform::group_by_id(place.root, user->group);
    if (!primary)
      throw std::runtime_error("no group " + std::to_string(user->group) + " for user '" + user->name + "'");
    return {*user, *primary};
  }
  platform::FileFacts facts = platform::file_facts(host_path(place, board));
  if (facts.owner == 0)
    throw std::runtime_error("'" + board +
                             "' is owned by root and the pair never runs as root: say whom to run as with --user NAME");
  std::optional<platform::Account> owner = platform::user_by_id(place.root, facts.owner);
  if (!owner)
    throw std::runtime_error("the owner of '" + board + "', user " + std::to_string(facts.owner) + ", has no name" +
                             (place.root.empty() ? "" : " in " + place.root + "/etc/passwd") +
                             "; name one with --user");
  std::optional<platform::Account> owning_group = platform::group_by_id(place.root, facts.group);
  if (!owning_group)
    throw std::runtime_error("the group of '" + board + "', " + std::to_string(facts.group) + ", has no name");
  return {*owner, *owning_group};
}

void need_root(const BoardPlace& place, const char* what) {
  if (place.root.empty() && !platform::running_as_root())
    throw std::runtime_error(
        std::string("run it as root, as the timer is the system's (or with --root on an image): ") + what +
        " changes /etc/systemd/system");
}

}  // namespace

std::string system_board_path(const BoardPlace& place, const std::string& command) {
  fs::path board = platform::path_of(place.directory.value_or("."));
  if (!place.root.empty() && !board.is_absolute())
    throw UsageError{command, "with --root the board directory is named as the image names it, from /"};
  if (!board.is_absolute()) board = fs::absolute(board);
  std::string path = platform::name_of(board.lexically_normal());
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string drop_in_text(const platform::Account& user, const platform::Account& group,
                         const std::vector<std::string>& writable) {
  std::string text =
      "# Written by 'sagelet enable'; 'sagelet disable' removes it.\n"
      "# The pair runs as the board's owner, never as root, and may write in\n"
      "# the board directory and the directories of its two screens only.\n"
      "[Service]\n"
      "DynamicUser=no\n"
      "User=" +
      user.name +
      "\n"
      "Group=" +
      group.name + "\n";
  for (const std::string& path : writable) text += "ReadWritePaths=" + unit_quoted(path) + "\n";
  // The same directories for the check after a failed run, which tells a
  // screen directory the sandbox keeps read-only by them.
  text +=
      "# The same, one a line, for the check after a failed run; the unit\n"
      "# runs no board without it.\n"
      "Environment=\"" +
      std::string(sandbox_variable) + "=";
  for (std::size_t k = 0; k < writable.size(); ++k) text += (k > 0 ? "\\n" : "") + unit_escaped(writable[k]);
  return text + "\"\n";
}

std::string drop_in_of(const std::string& board) {
  return drop_in_directory(BoardPlace{}, instance_of(board)) + "/" + drop_in_name;
}

std::optional<std::string> enabled_drop_in(const std::string& board) {
  std::string file;
  try {
    file = drop_in_of(board);
  } catch (const std::runtime_error&) {
    return std::nullopt;  // no systemd here: no board is enabled
  }
  std::error_code missing;
  if (!fs::is_regular_file(platform::path_of(file), missing)) return std::nullopt;
  std::ifstream in(platform::path_of(file), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) throw std::runtime_error(file + ": cannot be read");
  return text;
}

bool board_enabled(const std::string& board) {
  try {
    std::error_code missing;
    return fs::exists(platform::path_of(drop_in_of(board)), missing);
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::vector<Finding> drop_in_findings(const std::string& board, const std::string& file, const std::string& written,
                                      const TipConfig& config) {
  // What enable wrote: whom the pair runs as, what it may write.
  platform::Account user, group;
  std::vector<std::string> opened;
  for (std::size_t start = 0; start < written.size();) {
    std::size_t end = written.find('\n', start);
    std::string_view line = std::string_view(written).substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? written.size() : end + 1;
    if (line.starts_with("User=")) user.name = line.substr(5);
    if (line.starts_with("Group=")) group.name = line.substr(6);
    if (line.starts_with("ReadWritePaths=")) opened.push_back(unit_unquoted(line.substr(15)));
  }
  std::vector<std::string> writable = writable_directories("", board, config);
  if (drop_in_text(user, group, writable) == written) return {};
  std::string again = "enable it again (" + enable_command_for(board) + ")";
  std::vector<Finding> findings;
  for (const std::string& directory : writable) {
    if (within(opened, directory) || system_directory(directory)) continue;
    findings.push_back({file, 0,
                        "the timer's sandbox may not write in " + name_in_quotes(directory) +
                            ", where sagelet.cfg has a screen written now: this drop-in was written for the board as "
                            "it was; " +
                            again,
                        Severity::error});
  }
  if (findings.empty())
    findings.push_back(
        {file, 0, "differs from what 'sagelet enable' writes for the board now; " + again, Severity::warning});
  return findings;
}

namespace {

// The drop-in names what the pair may write: root's to read alone.
void write_drop_in(const std::string& path, const std::string& text) {
  if (!fs::exists(platform::path_of(path))) {
    std::ofstream made(platform::path_of(path));
    if (!made) throw std::runtime_error(path + ": cannot be made");
  }
  fs::permissions(platform::path_of(path), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  // The new file takes the old one's mode: 0600.
  platform::replace_file(path, text, path);
}

void print_findings(const std::vector<Finding>& findings, const std::string& host, const Rights& pair) {
  bool colour = platform::output_is_terminal() && colour_wanted();
  print(findings.empty() ? "" : findings_report(findings, host + "/", colour));
  flush_output();
  for (const Finding& finding : findings) {
    if (finding.severity == Severity::error)
      throw std::runtime_error("the board has errors (above) for " + pair.user.name + ":" + pair.group.name +
                               ", as whom the pair is to run: mend them, then enable it");
  }
}

// What the pair will write, each a directory of the board's: never one of
// the system's, whatever a link or a swapped file led the check to.
void refuse_system_directories(const std::vector<std::string>& writable) {
  for (const std::string& directory : writable) {
    refuse_odd_bytes(directory);
    if (system_directory(directory))
      throw std::runtime_error("'" + directory + "' is a directory of the system's: the pair never writes there");
  }
}

void start_timer(const BoardPlace& place, const std::string& instance, const std::string& drop_in) {
  try {
    if (place.root.empty()) {
      systemctl(place, {"daemon-reload"});
      systemctl(place, {"enable", "--now", instance + ".timer"});
    } else {
      systemctl(place, {"enable", instance + ".timer"});
    }
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(error.what()) + "; " + drop_in + " is written ('sagelet disable' removes it)");
  }
}

}  // namespace

namespace {

// The board enable works on, with the pair's rights to check it with. On
// this system it is opened by the rule (board_access.h): the pair runs as
// the user named, else as the one user who may change the board (with the
// board directory's group when that user owns it), never as root. In an
// image it is the directory the image names so.
OpenBoard board_for_pair(const BoardPlace& place, const std::string& spelled, Rights& pair) {
  if (!place.root.empty()) {
    OpenBoard board =
        open_board(BoardPlace{.directory = spelled, .root = place.root, .user = {}}, "sagelet enable", BoardUse::find);
    refuse_odd_bytes(board.path);
    pair = pair_rights(place, board.path);
    return board;
  }
  if (place.user) pair = pair_rights(place, spelled);
  OpenBoard board = open_board(place, "sagelet enable");
  refuse_odd_bytes(board.path);
  if (!place.user) {
    if (!board.rights)
      throw std::runtime_error(
          "'" + board.path + "' is owned by root and the pair never runs as root: say whom to run as with --user NAME");
    pair = *board.rights;
    if (pair.user.id == board.owner) {
      std::optional<platform::Account> owning_group = platform::group_by_id("", board.group);
      if (!owning_group)
        throw std::runtime_error("the group of '" + board.path + "', " + std::to_string(board.group) + ", has no name");
      pair.group = *owning_group;
    }
  }
  board.rights = pair;
  // The service starts in the board directory: every directory above it
  // must let the user through.
  board.by_path = true;
  return board;
}

}  // namespace

int enable_timer(const BoardPlace& place) {
  need_root(place, "enable");
  std::string spelled = system_board_path(place, "sagelet enable");
  refuse_odd_bytes(spelled);
  Rights pair;
  OpenBoard opened = board_for_pair(place, spelled, pair);
  const std::string& board = opened.path;
  std::string host = host_path(place, board);

  CheckedBoard checked = check_for_pair(place, opened, pair);
  print_findings(checked.findings, host, pair);
  if (system_directory(board)) throw std::runtime_error("'" + board + "' is a directory of the system's, no board's");
  refuse_system_directories(checked.writable);

  std::string instance = instance_of(board);
  std::string directory = drop_in_directory(place, instance);
  std::string drop_in = directory + "/" + drop_in_name;
  // One board, one timer: another spelling of it finds the same.
  if (spelled != board && fs::exists(platform::path_of(drop_in)))
    print(shell_path(spelled) + " is the board in " + shell_path(board) + ", whose timer " +
          shell_word(instance + ".timer") + " is there already: it is set up anew.\n");
  fs::create_directories(platform::path_of(directory));
  write_drop_in(drop_in, drop_in_text(pair.user, pair.group, checked.writable));
  start_timer(place, instance, drop_in);
  print(shell_word(instance + ".timer") + " runs the pair in " + shell_path(board) + " as " +
        shown_name(pair.user.name + ":" + pair.group.name) + " every quarter hour" +
        (place.root.empty() ? "" : " once the image boots") + ".\n");
  return 0;
}

int enable_again(const OpenBoard& board) {
  std::optional<std::string> written = enabled_drop_in(board.path);
  if (!written) return 0;
  std::string file = drop_in_of(board.path);
  std::string stale = in_board(board, [&] {
    TipConfig config;
    try {
      config = read_config();
    } catch (const RunTimeError&) {
      return std::string();  // the check says why; enable would refuse the board
    }
    return drop_in_findings(board.path, file, *written, config).empty() ? std::string() : std::string("stale");
  });
  if (stale.empty()) return 0;
  // The pair goes on running as the drop-in says; the board's owner, as enable
  // takes it, needs no --user.
  BoardPlace place{.directory = board.path, .root = "", .user = {}};
  std::size_t at = written->find("\nUser=");
  std::string user = at == std::string::npos ? "" : written->substr(at + 6, written->find('\n', at + 1) - at - 6);
  if (!user.empty() && (!board.rights || board.rights->user.name != user)) place.user = user;
  print(shown_name("The timer's sandbox no longer fits sagelet.cfg: " + board.path + " is enabled again.") + "\n");
  try {
    return enable_timer(place);
  } catch (const std::runtime_error& error) {
    flush_output();
    complain("sagelet enable", error.what());
  } catch (const UsageError& error) {
    flush_output();
    complain("sagelet enable", error.message);
  }
  return 1;
}

int disable_timer(const BoardPlace& place) {
  need_root(place, "disable");
  std::string board = system_board_path(place, "sagelet disable");
  // The timer is that of the directory the path leads to, by any spelling;
  // a board that is gone has the one of its name.
  try {
    board =
        open_board(BoardPlace{.directory = board, .root = place.root, .user = {}}, "sagelet disable", BoardUse::find)
            .path;
  } catch (const UsageError&) {
  }
  std::string instance = instance_of(board);
  if (place.root.empty()) {
    systemctl(place, {"disable", "--now", instance + ".timer"});
  } else {
    systemctl(place, {"disable", instance + ".timer"});
  }
  std::string directory = drop_in_directory(place, instance);
  // Without enable's drop-in nothing was enabled there; the timer was still
  // disabled above, in case it was enabled by hand.
  bool enabled = fs::exists(platform::path_of(directory + "/" + drop_in_name));
  fs::remove(platform::path_of(directory + "/" + drop_in_name));
  std::error_code not_empty;
  fs::remove(platform::path_of(directory), not_empty);
  if (place.root.empty()) systemctl(place, {"daemon-reload"});
  if (!enabled) {
    print("Nothing was enabled in " + shell_path(board) + ": it has no " + drop_in_name + " of 'sagelet enable'" +
          "; nothing else changed.\n");
    return 0;
  }
  print(shell_word(instance + ".timer") + " is stopped and disabled.\n");
  return 0;
}

namespace {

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

constexpr Option enable_options[] = {{"--user", true}, {"--root", true}};
constexpr Option disable_options[] = {{"--root", true}};

// A failure of the timer's set-up is the command's own, said in its name.
int timer_command(const Call& call, int (*step)(const BoardPlace&)) {
  try {
    return step(call.board);
  } catch (const std::runtime_error& error) {
    complain(call.command, error.what());
    return 1;
  }
}

int run_enable(const Call& call) { return timer_command(call, enable_timer); }
int run_disable(const Call& call) { return timer_command(call, disable_timer); }

}  // namespace

const Command enable_command{.name = "enable",
                             .summary = "run the pair in DIR every quarter hour, as DIR's owner",
                             .help = enable_help,
                             .options = enable_options,
                             .run = run_enable};
const Command disable_command{.name = "disable",
                              .summary = "stop doing so",
                              .help = disable_help,
                              .options = disable_options,
                              .run = run_disable};

}  // namespace sagelet
