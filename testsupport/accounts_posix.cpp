/*
 * Looks up nobody on first use, keeps that entry for later calls, and hands files over with chown.
 */
#include "testsupport/accounts.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testsupport {

const passwd& nobody_account() {
  // Copied once: getpwnam's answer lives only until the next lookup.
  static const passwd entry = [] {
    const passwd* found = ::getpwnam("nobody");
    // A throw here leaves the static unset, so the next call looks again.
    if (!found) throw std::runtime_error("this system has no user nobody");
    return *found;
  }();
  return entry;
}

void give_to_nobody(std::initializer_list<std::string> paths) {
  const passwd& nobody = nobody_account();
  for (const std::string& path : paths) {
    // Paths before a failing one stay given.
    if (::chown(path.c_str(), nobody.pw_uid, nobody.pw_gid) != 0)
      throw std::runtime_error("cannot give " + path + " to nobody: " + std::strerror(errno));
  }
}

}  // namespace testsupport
