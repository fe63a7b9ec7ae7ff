/*
 * Walks and builds directory trees through descriptors, so that a name is resolved against a
 * directory already held open and not against a path that may change. A walk can start at
 * open_root_directory, look at a name with entry_in and go down with open_directory_in or
 * make_directory_in; the OpenDirectory handed back owns its descriptor. System errors become
 * exceptions through fail, except a missing name in entry_in.
 */
#include "platform/owners.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

[[noreturn]] void fail(int error) { throw std::runtime_error(std::strerror(error)); }

Entry entry_from(const struct stat& info) {
  Entry entry;
  entry.exists = true;
  entry.directory = S_ISDIR(info.st_mode);
  entry.link = S_ISLNK(info.st_mode);
  entry.regular = S_ISREG(info.st_mode);
  entry.owner = info.st_uid;
  entry.group = info.st_gid;
  // Keeps the permission bits and drops the file type: 0100644 gives 0644, 041777 gives 01777.
  entry.mode = info.st_mode & 07777;
  entry.device = info.st_dev;
  entry.inode = info.st_ino;
  return entry;
}

}  // namespace

OpenDirectory::~OpenDirectory() {
  if (handle_ >= 0) ::close(handle_);
}

OpenDirectory& OpenDirectory::operator=(OpenDirectory&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

OpenDirectory open_root_directory(const std::string& root) {
  // O_PATH asks for no read permission on the directory, and still serves the *at calls, fstat and
  // fchdir.
  int handle = ::open(root.empty() ? "/" : root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) fail(errno);
  return OpenDirectory(handle);
}

Entry entry_in(const OpenDirectory& directory, const std::string& name) {
  struct stat info;
  if (::fstatat(directory.handle(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return entry_from(info);
  if (errno == ENOENT) return {};
  fail(errno);
}

Entry entry_of(const OpenDirectory& directory) {
  struct stat info;
  if (::fstat(directory.handle(), &info) != 0) fail(errno);
  return entry_from(info);
}

OpenDirectory open_directory_in(const OpenDirectory& directory, const std::string& name) {
  int handle = ::openat(directory.handle(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // A link met here is one that stood in for a directory since we looked.
  if (handle < 0) fail(errno == ELOOP ? ENOTDIR : errno);
  return OpenDirectory(handle);
}

std::string link_text_in(const OpenDirectory& directory, const std::string& name) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = ::readlinkat(directory.handle(), name.c_str(), buffer.data(), buffer.size());
    if (length < 0) fail(errno);
    // readlinkat cuts a long text without an error, so a full buffer may hold a cut one: 256 bytes
    // out of 256 means another try with 512.
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    if (buffer.size() > 65536) fail(ENAMETOOLONG);
    buffer.resize(buffer.size() * 2);
  }
}

OpenDirectory make_directory_in(const OpenDirectory& directory, const std::string& name, const Account* owner) {
  // Made closed, then opened by itself: a name swapped in meanwhile leads
  // the descriptor nowhere else.
  if (::mkdirat(directory.handle(), name.c_str(), 0700) != 0) fail(errno);
  // Opened for reading, as fchown and fchmod refuse an O_PATH descriptor.
  int handle = ::openat(directory.handle(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) fail(errno);
  OpenDirectory made(handle);
  if (owner && ::fchown(handle, owner->id, owner->group) != 0) fail(errno);
  // Opened to others only once the owner is set; fchmod ignores the umask, so the mode is exactly
  // 0755.
  if (::fchmod(handle, 0755) != 0) fail(errno);
  return made;
}

void enter_directory(const OpenDirectory& directory) {
  if (::fchdir(directory.handle()) != 0) fail(errno);
}

}  // namespace platform
