#include "sagelet/board_access.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/children.h"
#include "platform/process.h"
#include "platform/whole_files.h"
#include "sagelet/usage_error.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace sagelet {

namespace {

#ifndef _WIN32

using platform::Entry;
using platform::OpenDirectory;

// Who may change one thing on the way to the board (rule 1).
struct Changers {
  std::string path;  // the directory or file, as found
  Entry facts;
  std::vector<std::uint32_t> users;  // root left out
  bool everyone = false;
  bool group = false;  // users came in as the members of its group
};

// A link followed on the way, with who may change it.
struct LinkSeen {
  std::string path;
  Changers changers;  // of the directory it stands in
};

struct Step {
  std::string path;
  std::shared_ptr<OpenDirectory> directory;
};

struct Walk {
  std::vector<Changers> changers;
  std::vector<LinkSeen> links;
  std::vector<Step> steps;  // from / to where the walk stands
  std::vector<std::string> missing;
  std::optional<Entry> file;  // a walk to a file: the file at its end
};

std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

void add_user(Changers& changers, std::uint32_t user) {
  if (user != 0 && std::find(changers.users.begin(), changers.users.end(), user) == changers.users.end())
    changers.users.push_back(user);
}

// The owner, and as the mode says the group's members and everyone.
Changers writers_of(const std::string& path, const Entry& facts) {
  Changers changers{path, facts, {}, false, false};
  add_user(changers, facts.owner);
  if (facts.mode & S_IWGRP) {
    for (std::uint32_t member : platform::users_of_group(facts.group)) add_user(changers, member);
    changers.group = true;
  }
  if (facts.mode & S_IWOTH) changers.everyone = true;
  return changers;
}

// Who may put another thing in the place of the name in directory: its
// writers, or with the sticky bit its owner and the name's own.
Changers replacers_of(const Step& directory, const Entry& name) {
  Entry facts = platform::entry_of(*directory.directory);
  if (!(facts.mode & S_ISVTX)) return writers_of(directory.path, facts);
  Changers changers{directory.path, facts, {}, false, false};
  add_user(changers, facts.owner);
  if (name.exists) add_user(changers, name.owner);
  return changers;
}

std::vector<std::string> names_of(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) names.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

// A name that was one thing when looked at and another when opened.
constexpr const char* changed_meanwhile = "it changed while it was opened; try again";

// Followed this many links, a path is taken to go round in a circle, as
// the kernel takes it.
constexpr int most_links = 40;

// Walks path from where walk stands (from / when it is absolute), name by
// name, counting who may change each thing. to_file: the last name may be
// a file. make: missing names from the first on are listed, not refused.
// Raises std::runtime_error with the system's reason.
void walk_to(Walk& walk, const std::string& path, bool to_file, bool make, int& links_left) {
  std::deque<std::string> names;
  for (const std::string& name : names_of(path)) names.push_back(name);
  if (path.starts_with('/')) walk.steps.resize(1);
  while (!names.empty()) {
    std::string name = names.front();
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (walk.steps.size() > 1) walk.steps.pop_back();
      continue;
    }
    const Step& here = walk.steps.back();
    Entry entry = platform::entry_in(*here.directory, name);
    std::string at = joined(here.path, name);
    walk.changers.push_back(replacers_of(here, entry));
    if (!entry.exists) {
      if (!make) throw std::runtime_error(std::strerror(ENOENT));
      walk.missing.push_back(name);
      for (const std::string& rest : names) {
        if (rest == "..") throw std::runtime_error("\"..\" below a directory yet to be made");
        if (rest != ".") walk.missing.push_back(rest);
      }
      return;
    }
    if (entry.link) {
      if (--links_left < 0) throw std::runtime_error(std::strerror(ELOOP));
      walk.links.push_back({at, walk.changers.back()});
      std::string text;
      try {
        text = platform::link_text_in(*here.directory, name);
      } catch (const std::runtime_error&) {
        throw std::runtime_error(changed_meanwhile);
      }
      std::vector<std::string> target = names_of(text);
      names.insert(names.begin(), target.begin(), target.end());
      if (text.starts_with('/')) walk.steps.resize(1);
      continue;
    }
    if (!entry.directory) {
      if (!to_file || !names.empty()) throw std::runtime_error(std::strerror(ENOTDIR));
      // What a regular file holds steers the command (the screen paths
      // check opens): its writers count too. A device holds nothing anyone
      // may change.
      if (entry.regular) walk.changers.push_back(writers_of(at, entry));
      walk.file = entry;
      return;
    }
    std::shared_ptr<OpenDirectory> opened;
    try {
      opened = std::make_shared<OpenDirectory>(platform::open_directory_in(*here.directory, name));
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(error.what() == std::string(std::strerror(ENOTDIR)) ? changed_meanwhile : error.what());
    }
    // What was looked at is what is open.
    Entry open_one = platform::entry_of(*opened);
    if (open_one.device != entry.device || open_one.inode != entry.inode) throw std::runtime_error(changed_meanwhile);
    Changers own{at, entry, {}, false, false};
    add_user(own, entry.owner);
    walk.changers.push_back(own);
    walk.steps.push_back({at, opened});
  }
}

// "owner root, group bbs, mode 2775"
std::string facts_of(const Entry& facts) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(facts.mode));
  return "owner " + platform::user_name_of(facts.owner) + ", group " + platform::group_name_of(facts.group) +
         ", mode " + mode;
}

std::string names_joined(const std::vector<std::uint32_t>& users) {
  std::string text;
  for (std::size_t i = 0; i < users.size(); ++i)
    text += (i == 0 ? "" : i + 1 == users.size() ? " and " : ", ") + platform::user_name_of(users[i]);
  return text;
}

// Who besides those already counted: "every user", "the members of group
// bbs", "guest".
std::string who_else(const Changers& changers, const std::vector<std::uint32_t>& counted) {
  if (changers.everyone) return "every user";
  if (changers.group) return "the members of group " + platform::group_name_of(changers.facts.group);
  std::vector<std::uint32_t> others;
  for (std::uint32_t user : changers.users) {
    if (std::find(counted.begin(), counted.end(), user) == counted.end()) others.push_back(user);
  }
  return names_joined(others.empty() ? changers.users : others);
}

// The one user besides root who may change what the walk met; raises
// UsageError naming the first thing that lets in another.
std::optional<std::uint32_t> only_changer(const Walk& walk, const std::string& command) {
  std::vector<std::uint32_t> counted;
  for (const Changers& changers : walk.changers) {
    std::vector<std::uint32_t> now = counted;
    for (std::uint32_t user : changers.users) {
      if (std::find(now.begin(), now.end(), user) == now.end()) now.push_back(user);
    }
    if (changers.everyone || now.size() > 1) {
      std::string also = counted.empty() || changers.everyone || changers.group
                             ? ""
                             : " (and the way to it by " + names_joined(counted) + ")";
      throw UsageError{command, "'" + changers.path + "' (" + facts_of(changers.facts) + ") may be changed by " +
                                    who_else(changers, counted) + also +
                                    ": root works there only with the rights of one user; name that user with "
                                    "--user NAME"};
    }
    counted = now;
  }
  if (counted.empty()) return std::nullopt;
  return counted.front();
}

// Every link followed may be changed by root and user alone.
void refuse_foreign_links(const Walk& walk, std::uint32_t user, const std::string& found, const std::string& command) {
  for (const LinkSeen& link : walk.links) {
    const Changers& changers = link.changers;
    bool foreign = changers.everyone || std::any_of(changers.users.begin(), changers.users.end(),
                                                    [&](std::uint32_t u) { return u != user; });
    if (!foreign) continue;
    std::vector<std::uint32_t> counted = {user};
    throw UsageError{command, "'" + link.path + "' is a link in '" + changers.path + "' (" + facts_of(changers.facts) +
                                  "), which " + who_else(changers, counted) +
                                  " may change: name the board by the path it leads to, '" + found + "'"};
  }
}

Rights rights_of(std::uint32_t id) {
  std::optional<platform::Account> user = platform::user_by_id("", id);
  // A user without a name still has its id's rights.
  if (!user) user = platform::Account{std::to_string(id), id, id, ""};
  std::optional<platform::Account> group = platform::group_by_id("", user->group);
  return {*user, group.value_or(platform::Account{std::to_string(user->group), user->group, user->group, ""})};
}

Rights named_rights(const std::string& name, const std::string& command) {
  std::optional<platform::Account> user = platform::user_by_name("", name);
  if (!user) throw UsageError{command, "no user '" + name + "'"};
  if (user->id == 0)
    throw UsageError{command, "--user names whose rights to work with instead of root's: name another user"};
  return rights_of(user->id);
}

std::string absolute_name(const std::string& named) {
  if (named.starts_with('/')) return named;
  std::optional<std::string> here = platform::current_directory();
  if (!here) throw std::runtime_error(std::strerror(errno));
  return named == "." ? *here : joined(*here, named);
}

#endif

}  // namespace

OpenBoard open_board(const BoardPlace& place, const std::string& command, [[maybe_unused]] BoardUse use) {
  std::string named = place.directory.value_or(".");
  OpenBoard board;
  auto cannot_enter = [&](const std::string& reason) {
#ifdef _WIN32
    // A drive that is not there is named so, not as a missing folder.
    std::error_code error;
    bool drive = named.size() >= 2 && named[1] == ':' && std::isalpha(static_cast<unsigned char>(named[0]));
    if (drive && !std::filesystem::exists(platform::path_of(named.substr(0, 2) + "\\"), error))
      return UsageError{command, "cannot enter '" + named + "': there is no drive " + named.substr(0, 2)};
#endif
    return UsageError{command, "cannot enter '" + named + "': " + reason};
  };
#ifndef _WIN32
  // An image's board is found as its system will find it: its links lead
  // nowhere above the image's root. Its rights are those of the system once
  // it boots, not ours: none are decided.
  bool image = !place.root.empty();
  if (platform::running_as_root() || image) {
    Walk walk;
    int links_left = most_links;
    try {
      walk.steps.push_back({"/", std::make_shared<OpenDirectory>(platform::open_root_directory(place.root))});
      walk.changers.push_back(writers_of("/", platform::entry_of(*walk.steps.front().directory)));
      walk_to(walk, image ? named : absolute_name(named), false, use == BoardUse::make, links_left);
    } catch (const std::runtime_error& error) {
      throw cannot_enter(error.what());
    }
    board.path = walk.steps.back().path;
    board.missing = walk.missing;
    Entry facts = platform::entry_of(*walk.steps.back().directory);
    // Through a link a user may change, the user's rights must reach the
    // board by its path too, or the link could lead them where they may not go.
    board.by_path = std::any_of(walk.links.begin(), walk.links.end(), [](const LinkSeen& link) {
      return !link.changers.users.empty() || link.changers.everyone;
    });
    if (board.missing.empty() && !image) {
      board.owner = facts.owner;
      board.group = facts.group;
      // What may be written in it, and the files it reads, links and all.
      walk.changers.push_back(writers_of(board.path, facts));
      for (std::string_view file : {config_file_name, tips_file_name}) {
        Walk to_file;
        to_file.steps = walk.steps;
        int file_links = most_links;
        try {
          walk_to(to_file, std::string(file), true, false, file_links);
        } catch (const std::runtime_error&) {
          // Missing, or no file: the command says so itself.
        }
        // Its links are followed with the rights chosen, in the child: they
        // count for whose rights, not as the way to the board.
        walk.changers.insert(walk.changers.end(), to_file.changers.begin(), to_file.changers.end());
      }
    }
    board.directory = std::move(*walk.steps.back().directory);
    board.root_only = std::all_of(walk.changers.begin(), walk.changers.end(),
                                  [](const Changers& c) { return c.users.empty() && !c.everyone; });
    if (use != BoardUse::find && !image) {
      std::optional<std::uint32_t> user;
      if (place.user) {
        board.rights = named_rights(*place.user, command);
        user = board.rights->user.id;
      } else {
        user = only_changer(walk, command);
        if (user) board.rights = rights_of(*user);
      }
      refuse_foreign_links(walk, user.value_or(0), board.path, command);
    }
    if (!board.rights) {
      try {
        platform::enter_directory(board.directory);
      } catch (const std::runtime_error& error) {
        throw cannot_enter(error.what());
      }
    }
    return board;
  }
#endif
  if (place.user) throw UsageError{command, "--user is for root, working on a board with another user's rights"};
  std::error_code error;
  std::filesystem::current_path(platform::path_of(named), error);
  if (error) throw cannot_enter(error.message());
  board.path = platform::name_of(std::filesystem::current_path(error));
  return board;
}

std::string in_board([[maybe_unused]] const OpenBoard& board, const std::function<std::string()>& work) {
#ifndef _WIN32
  if (board.rights)
    return platform::as_user(board.rights->user, board.rights->group, board.directory.handle(),
                             board.by_path ? board.path : "", work);
#endif
  return work();
}

#ifndef _WIN32
OpenDirectory make_board_directories(const std::vector<std::string>& missing, const platform::Account* owner) {
  std::string reason;
  OpenDirectory here(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!here.is_open()) throw std::runtime_error(std::string(".: ") + std::strerror(errno));
  std::string made;
  for (std::size_t k = 0; k < missing.size(); ++k) {
    made += (made.empty() ? "" : "/") + missing[k];
    try {
      here = platform::make_directory_in(here, missing[k], k + 1 == missing.size() ? owner : nullptr);
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(made + ": " + error.what());
    }
  }
  platform::enter_directory(here);
  return here;
}
#endif

}  // namespace sagelet
