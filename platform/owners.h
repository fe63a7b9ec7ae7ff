// Files' owners and modes, and directories opened one name at a time:
// what root needs to work on a board another user may change. POSIX
// alone: Windows keeps its rights in access lists.
#pragma once

#ifndef _WIN32

#include <cstdint>
#include <string>
#include <vector>

#include "platform/accounts.h"

namespace platform {

// An entry of a directory as it stands, its links not followed.
struct Entry {
  bool exists = false;
  bool directory = false;
  bool link = false;
  bool regular = false;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // the permission bits, set-id and sticky bits included
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// A directory open by its descriptor, closed with the value.
class OpenDirectory {
 public:
  OpenDirectory() = default;
  explicit OpenDirectory(int handle) : handle_(handle) {}
  ~OpenDirectory();
  OpenDirectory(OpenDirectory&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  OpenDirectory& operator=(OpenDirectory&& other) noexcept;
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  int handle() const { return handle_; }
  bool is_open() const { return handle_ >= 0; }

 private:
  int handle_ = -1;
};

// "/", or the root of the image in the directory root names, opened.
// Raises std::runtime_error "reason".
OpenDirectory open_root_directory(const std::string& root = "");

// The entry name in the directory, or one that does not exist. errno-style
// failures other than a missing name raise std::runtime_error "reason".
Entry entry_in(const OpenDirectory& directory, const std::string& name);

// The facts of the open directory itself.
Entry entry_of(const OpenDirectory& directory);

// Opens the directory name in directory, never through a link. Raises
// std::runtime_error with the system's reason ("Not a directory", ...).
OpenDirectory open_directory_in(const OpenDirectory& directory, const std::string& name);

// What the link name in directory holds. Raises std::runtime_error.
std::string link_text_in(const OpenDirectory& directory, const std::string& name);

// Makes the directory name in directory and opens it without following a
// link; it is given to owner and group (none: left as made), mode 0755,
// through its own descriptor. Raises std::runtime_error "reason".
OpenDirectory make_directory_in(const OpenDirectory& directory, const std::string& name, const Account* owner);

// Works in the open directory: the current directory becomes it. Raises
// std::runtime_error "reason".
void enter_directory(const OpenDirectory& directory);

}  // namespace platform

#endif
