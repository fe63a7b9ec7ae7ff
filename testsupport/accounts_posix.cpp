/*
 * Hands files to the system user nobody, and copies the built programs and the sample board to
 * where other users can read and run them. One lookup of nobody serves the whole run. The copying
 * happens in a constructor body, which needs the directory and path members that were initialised
 * just before it.
 */
#include "testsupport/accounts.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "testsupport/board.h"
#include "textio/program_files.h"

namespace testsupport {

const passwd& nobody_account() {
  // Copied once: getpwnam's answer lives only until the next lookup.
  static const passwd entry = [] {
    const passwd* found = ::getpwnam("nobody");
    // A throw leaves the static unset, so the next call looks the user up again.
    if (!found) throw std::runtime_error("this system has no user nobody");
    return *found;
  }();
  return entry;
}

void give_to_nobody(std::initializer_list<std::string> paths) {
  const passwd& nobody = nobody_account();
  for (const std::string& path : paths) {
    // A failure stops here with the earlier paths already given away.
    if (::chown(path.c_str(), nobody.pw_uid, nobody.pw_gid) != 0)
      throw std::runtime_error("cannot give " + path + " to nobody: " + std::strerror(errno));
  }
}

ReachableInstall::ReachableInstall() {
  namespace fs = std::filesystem;
  // Readable by all whatever the umask, as an install is.
  const fs::perms readable =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const fs::perms runnable = readable | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::path share = dir / "share";
  fs::create_directories(programs);
  fs::create_directories(sample);
  // create_directories obeys the umask: under 077 these would stay 0700 and shut other users out.
  // The two share levels are named because creating sample made them on the way.
  for (const fs::path& made : {fs::path(programs), share, share / "sagelet", fs::path(sample)})
    fs::permissions(made, runnable);
  for (std::string_view name : {std::string_view("sagelet"), plain_program, ansi_program}) {
    std::string copy = programs + "/" + std::string(name);
    fs::copy_file(built_program(name), copy);
    fs::permissions(copy, runnable);
  }
  for (const fs::directory_entry& file :
       fs::directory_iterator(built_program("sagelet").parent_path() / "../share/sagelet/example")) {
    fs::path copy = fs::path(sample) / file.path().filename();
    // The sample must stay flat: copy_file raises an error on a subdirectory.
    fs::copy_file(file.path(), copy);
    fs::permissions(copy, readable);
  }
}

}  // namespace testsupport
