// The accounts of the system as the sagelet command looks them up: root,
// users and groups, the system's or an image's. Linux's alone: Windows has
// neither, and the commands that need them (enable, disable, root on a
// user's board) are built for Linux only.
#pragma once

#ifndef _WIN32

#include <cstdint>
#include <optional>
#include <string>

#include "platform/process.h"

namespace sysop {

bool running_as_root();

using Account = platform::Account;

// Users and groups of the system, or with a root other than "" those of the
// image below it (its etc/passwd and etc/group).
std::optional<Account> user_by_name(const std::string& root, const std::string& name);
std::optional<Account> user_by_id(const std::string& root, std::uint32_t id);
std::optional<Account> group_by_id(const std::string& root, std::uint32_t id);

}  // namespace sysop

#endif
