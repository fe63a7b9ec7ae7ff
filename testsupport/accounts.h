// The user the tests give boards to when they run as root, so that root
// works on a board another user owns, as on a sysop's system.
#pragma once

#include <pwd.h>
#include <initializer_list>
#include <string>

#include "testsupport/test_files.h"

namespace testsupport {

// nobody, from the system's accounts; raises std::runtime_error without one.
const passwd& nobody_account();

// Gives each path (the file a link there names) to nobody and nobody's
// group; raises std::runtime_error naming a path it cannot give.
void give_to_nobody(std::initializer_list<std::string> paths);

// The built programs and the sample board as an install lays them out
// (bin/ and share/sagelet/example/), copied into a directory every user
// reaches: a board another user runs, or is made from, needs them there.
struct ReachableInstall {
  ReachableInstall();
  TempDir dir{Reach::every_user};
  std::string programs = dir / "bin";  // sagelet, SGLT10-1.EXE, SGLT10-2.EXE
  std::string sample = dir / "share/sagelet/example";
};

}  // namespace testsupport
