/*
 * Works out where screens are written and explains what stands in the way. Paths are compared as
 * text after normalising, while missing_write_right asks the file system itself. sandbox_writable
 * supplies the list that within tests a directory against. The functions that build messages
 * return the text and print nothing.
 */
#include "sagelet/write_places.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/accounts.h"
#include "platform/files.h"
#include "platform/whole_files.h"
#include "sagelet/image_path.h"
#include "sagelet/text_display.h"
#include "textio/run_time_error.h"
#include "textio/text_reader.h"
#include "tipengine/tip_config.h"

namespace sagelet {

std::vector<std::string> screen_directories(const std::string& root, const std::string& board,
                                            const std::string& screen) {
  std::filesystem::path path = platform::path_of(screen);
  // A relative screen path counts from the board directory, not from the directory the process
  // runs in.
  if (!path.is_absolute()) path = platform::path_of(board) / path;
  std::filesystem::path end = platform::path_of(link_end(root, platform::name_of(path)));
  // Two entries come back in every case, even when both name the same directory.
  return {link_end(root, platform::name_of(path.parent_path())), platform::name_of(end.parent_path())};
}

bool system_directory(const std::string& directory) {
  // This works on the text alone and follows no link: "/srv/../etc/" becomes "/etc/", and the loop
  // then drops the last slash but leaves "/" whole.
  std::string path = platform::name_of(platform::path_of(directory).lexically_normal());
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The system's own trees, below which nothing is a board's; and the
  // directories that hold everyone's, which no board may have whole.
  constexpr std::string_view trees[] = {"/etc", "/usr", "/boot", "/root", "/proc",
                                        "/sys", "/dev", "/bin",  "/sbin", "/var/lib"};
  constexpr std::string_view shared[] = {"/",    "/var", "/run",     "/srv", "/home",
                                         "/opt", "/tmp", "/var/tmp", "/mnt", "/media"};
  for (std::string_view tree : trees) {
    // The equality test comes first, so path[tree.size()] is read only when path is longer than
    // tree; the slash keeps /etcetera from counting as /etc.
    if (path == tree || (path.starts_with(tree) && path[tree.size()] == '/')) return true;
  }
  if (path.starts_with("/lib")) return true;  // /lib, /lib64, /libx32 and below
  // These match only as a whole: /srv is refused, /srv/bbs is not.
  return std::find(std::begin(shared), std::end(shared), path) != std::end(shared);
}

bool may_make_file_in(const std::string& directory) {
  // Of a name no file has, the probe asks the directory alone.
  return platform::probe_for_writing(directory + "/.sagelet-probe-of-a-new-file") == ErrorCode::none;
}

std::optional<std::vector<std::string>> sandbox_writable() {
  const char* value = std::getenv(sandbox_variable);
  // An empty variable counts as no sandbox, the same as an unset one.
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::vector<std::string> writable;
  std::string_view list = value;
  while (!list.empty()) {
    std::size_t end = list.find('\n');
    // Blank lines are skipped and a final line end adds nothing: "/a\n\n/b\n" gives /a and /b.
    if (end != 0) writable.emplace_back(list.substr(0, end));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return writable;
}

bool within(const std::vector<std::string>& writable, const std::string& directory) {
  std::string path = platform::name_of(platform::path_of(directory).lexically_normal());
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return std::any_of(writable.begin(), writable.end(), [&](const std::string& open) {
    // /srv/bbs covers /srv/bbs/tips but not /srv/bbs2. "/" needs its own test, since no second
    // slash follows it in a path. Entries are compared as they stand, so they must carry no
    // trailing slash.
    return path == open || open == "/" || (path.starts_with(open) && path[open.size()] == '/');
  });
}

bool screen_paths_differ(std::string_view old_config, std::string_view new_config) {
  auto paths = [](std::string_view bytes) -> std::optional<std::pair<std::string, std::string>> {
    try {
      TextReader reader = TextReader::from_memory(bytes);
      TipConfig config = read_config(reader);
      return std::pair(config.plain_screen_path, config.ansi_screen_path);
    } catch (const RunTimeError&) {
      return std::nullopt;
    }
  };
  // A configuration that cannot be read yields nullopt: two such count as equal, while one beside
  // a readable one counts as different.
  return paths(old_config) != paths(new_config);
}

std::string enable_command_for(const std::string& board) { return "sudo sagelet enable " + shell_path(board); }

std::string enable_follows(const std::string& board) {
  return "The board is enabled: its timer writes the screens where sagelet.cfg now puts them once it is enabled "
         "again: " +
         enable_command_for(board);
}

std::string missing_write_right(const std::string& who, const std::string& path) {
  namespace fs = std::filesystem;
  // Made absolute first, so that a bare file name also has a parent directory to name and to climb
  // from.
  fs::path file = fs::absolute(platform::path_of(path)).lexically_normal();
  auto facts_of = [](const fs::path& at) {
#ifdef _WIN32
    // Windows keeps its rights in access lists, which no owner and mode tell.
    return name_in_quotes(platform::name_of(at));
#else
    platform::FileFacts facts = platform::file_facts(platform::name_of(at));
    std::optional<platform::Account> group = platform::group_by_id("", facts.group);
    std::string mode;
    std::error_code error;
    fs::perms perms = fs::status(at, error).permissions();
    // The order is that of a mode's nine letters, owner, group, others: 0755 gives rwxr-xr-x.
    for (auto [bit, letter] : {std::pair{fs::perms::owner_read, 'r'},
                               {fs::perms::owner_write, 'w'},
                               {fs::perms::owner_exec, 'x'},
                               {fs::perms::group_read, 'r'},
                               {fs::perms::group_write, 'w'},
                               {fs::perms::group_exec, 'x'},
                               {fs::perms::others_read, 'r'},
                               {fs::perms::others_write, 'w'},
                               {fs::perms::others_exec, 'x'}})
      mode += (perms & bit) != fs::perms::none ? letter : '-';
    return name_in_quotes(platform::name_of(at)) + " (owner " + user_name("", facts.owner) + ":" +
           (group ? group->name : std::to_string(facts.group)) + ", mode " + mode + ")";
#endif
  };
  std::error_code error;
  fs::file_status status = fs::status(file, error);
  // Asked before existence, because a refused lookup cannot tell whether the file is there.
  if (error == std::errc::permission_denied) {
    // The directory that lets us see its own entry but not look into it.
    fs::path closed = file.parent_path();
    // Climbs until a directory can itself be looked at. With /a/b closed and the file at /a/b/c/f,
    // the status of /a/b/c is refused but that of /a/b is not, so /a/b is named. Each turn's
    // status call sets error anew before it is tested, and the root ends the climb.
    while (closed.has_relative_path() && !fs::exists(fs::status(closed, error)) &&
           error == std::errc::permission_denied)
      closed = closed.parent_path();
    return who + " may not pass through " + facts_of(closed);
  }
  if (fs::exists(status)) return who + " may not write " + facts_of(file);
  return who + " may not make files in " + facts_of(file.parent_path());
}

#ifndef _WIN32
std::string user_name(const std::string& root, std::uint32_t id) {
  std::optional<platform::Account> user = platform::user_by_id(root, id);
  return user ? user->name : "user " + std::to_string(id);
}
#endif

}  // namespace sagelet
