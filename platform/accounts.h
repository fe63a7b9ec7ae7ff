// The users and groups of the system, or of a system image below a root.
// The lookups are POSIX's alone: Windows keeps no such accounts (the
// commands that need them are built for Linux only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A user or a group of the system, as sagelet looks them up.
struct Account {
  std::string name;
  std::uint32_t id = 0;
  std::uint32_t group = 0;  // a user's primary group
  std::string home;         // a user's home directory, "" when unknown
};

#ifndef _WIN32
bool running_as_root();

// Users and groups of the system, or with a root other than "" those of the
// image below it (its etc/passwd and etc/group).
std::optional<Account> user_by_name(const std::string& root, const std::string& name);
std::optional<Account> user_by_id(const std::string& root, std::uint32_t id);
std::optional<Account> group_by_id(const std::string& root, std::uint32_t id);

// The users of this system whose group it is, as their own (passwd) or as
// a member (group), root left out.
std::vector<std::uint32_t> users_of_group(std::uint32_t group);

// The name of a user or group of this system, or its number when it has none.
std::string user_name_of(std::uint32_t user);
std::string group_name_of(std::uint32_t group);
#endif

}  // namespace platform
