// The one rule of root on a board, and the one way every command reaches a
// board: open_board finds the directory once and decides whose rights to
// work with; in_board does the work there with them.
//
// Root never uses root's rights on anything another user can change:
//
// 1. Whose rights. Root works on a board with the rights of the one user
//    who may change it: who may change each directory from / to the board,
//    the board directory and the names of the files it reads (sagelet.cfg,
//    sagelet.dat, the way their links lead and who may write them: what
//    sagelet.cfg holds names the screens a command opens) are counted, root
//    left out. A name may
//    be changed by the owner of its directory, by the members of that
//    directory's group when the group may write it, and by every user when
//    all may write it, unless the directory has the sticky bit: then by the
//    name's own owner instead. A directory or file may be changed by its
//    owner and, as its mode says, by its group's members and by every user.
//    No one: root's own board, worked on with root's rights. One user: that
//    user's rights. More (a group with several members, a directory all may
//    write, two owners): the rights of the user named by --user NAME, or a
//    refusal that names the directory, its owner, group and mode.
// 2. Resolved once. The path is opened one name at a time from /, never
//    through a link by the kernel: a link is read and followed here, and
//    only when no one but root and the user whose rights are used may
//    change it. The board is then the directory found, held by its
//    descriptor, named by the path found (absolute, without links, "." or
//    ".."): so one board has one timer whatever its spelling.
// 3. Made from a descriptor. A missing directory is made under its parent's
//    descriptor (init), with the user's rights wherever the user may change
//    the way there, else by root and given to the user through its own
//    descriptor.
// 4. A clean child. The work with a user's rights runs in a child that has
//    those rights alone, none of our descriptors, an environment of its own
//    and a time limit (platform::as_user); what it answers is taken as that
//    user's input. It starts in the board through the descriptor, and must
//    first reach it by its path with those rights where a link the user may
//    change was followed (the link could lead anywhere), and for init and
//    enable (the timer's runs must pass every directory above the board).
// 5. Root's editor runs as root on root's own copy, in a directory of root's
//    alone, and is never looked for in an empty or relative entry of PATH
//    (edit.cpp).
//
// Not on Windows: it keeps rights in access lists, not owners, and has no
// root; there a board is the directory named, worked on as we are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "sagelet/board_place.h"
#ifndef _WIN32
#include "platform/owners.h"
#endif

namespace sagelet {

// The rights work runs with: a user and the group it has.
struct Rights {
  platform::Account user;
  platform::Account group;
};

// A board directory as open_board found it.
struct OpenBoard {
  std::string path;                    // absolute, without links, "." or ".."
  std::optional<Rights> rights;        // none: we work with our own
  std::vector<std::string> missing;    // the names to make below path, one in the other (init)
  std::uint32_t owner = 0, group = 0;  // the board directory's, when it is there
  bool root_only = false;              // no one but root may change what was met
  bool by_path = false;                // the child must reach path itself (a user's link was met)
#ifndef _WIN32
  platform::OpenDirectory directory;  // path's, for the life of the command
#endif
};

enum class BoardUse {
  work,  // the board must be there
  make,  // the board may be missing: OpenBoard::missing names what to make
  find,  // only its path is wanted: no rights are decided, none refused
};

// Opens the board directory of place (the current one when it names none)
// for command, and decides whose rights to work with, by the rule above.
// Without rights it is the current directory from then on. Raises UsageError
// for command when it cannot be entered or the rule refuses it.
OpenBoard open_board(const BoardPlace& place, const std::string& command, BoardUse use = BoardUse::work);

// Runs work in the board: with rights, in a child that has them and nothing
// more, and the bytes it returns come back; without, here. Raises
// std::runtime_error with the child's reason when it fails.
std::string in_board(const OpenBoard& board, const std::function<std::string()>& work);

#ifndef _WIN32
// Makes the missing names one below the other from the current directory,
// each under its parent's descriptor, mode 0755, the last given to owner
// when one is named; enters the last and returns it open. Raises
// std::runtime_error "NAME: reason".
platform::OpenDirectory make_board_directories(const std::vector<std::string>& missing, const platform::Account* owner);
#endif

}  // namespace sagelet
