// The user the tests give boards to when they run as root, so that root
// works on a board another user owns, as on a sysop's system.
#pragma once

#include <pwd.h>
#include <initializer_list>
#include <string>

namespace testsupport {

// nobody, from the system's accounts; raises std::runtime_error without one.
const passwd& nobody_account();

// Gives each path (the file a link there names) to nobody and nobody's
// group; raises std::runtime_error naming a path it cannot give.
void give_to_nobody(std::initializer_list<std::string> paths);

}  // namespace testsupport
