/*
 * Settles where a command works and with whose rights. enter() moves the process into the board
 * directory, board_owner_rights() looks at the owner of the current directory, and with_rights()
 * runs the work in a child or right here by that answer. A named board must therefore be entered
 * before its owner is asked for.
 */
#include "tools/board_place.h"

#include <filesystem>
#include <system_error>

#include "platform/whole_files.h"
#include "tools/sysop_platform.h"
#include "tools/usage_error.h"

std::string BoardPlace::prefix() const {
  if (!directory || *directory == ".") return "";
  // A name that ends in a slash, such as "/", gets no second one.
  return directory->back() == '/' ? *directory : *directory + "/";
}

void BoardPlace::enter(const std::string& command) const {
  if (!directory) return;
  std::error_code error;
  std::filesystem::current_path(platform::path_of(*directory), error);
  if (error) throw UsageError{command, "cannot enter '" + *directory + "': " + error.message()};
}

std::optional<Rights> board_owner_rights() {
#ifdef _WIN32
  return std::nullopt;  // Windows keeps its rights in access lists, not owners
#else
  if (!sysop::running_as_root()) return std::nullopt;
  platform::FileFacts board = platform::file_facts(".");
  if (board.owner == 0) return std::nullopt;
  // A user without a name still has its id's rights.
  sysop::Account user = sysop::user_by_id("", board.owner)
                            .value_or(sysop::Account{std::to_string(board.owner), board.owner, board.group});
  // The account's own group, not the directory's, unless the owner has no account.
  sysop::Account group =
      sysop::group_by_id("", user.group).value_or(sysop::Account{std::to_string(user.group), user.group, user.group});
  return Rights{user, group};
#endif
}

std::string with_rights([[maybe_unused]] const std::optional<Rights>& rights,
                        const std::function<std::string()>& work) {
#ifndef _WIN32
  if (rights) return platform::as_user(rights->user, rights->group, work);
#endif
  return work();
}
