/*
 * Looks up users and groups by name or number, in the running system or in an image. An empty root
 * asks the C library, whose answers may come from more sources than the two files; another root is
 * put before "/etc/passwd" or "/etc/group" and account_in reads that file itself. Both ways give
 * an Account owning its strings, or nullopt when nothing matches. The C library hands out static
 * storage that later calls may overwrite, so entries are copied at once and calls from several
 * threads must not overlap.
 */
#include "platform/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <functional>

namespace platform {

namespace {

// Lines of an image's etc/passwd or etc/group: name:x:id:group...
std::optional<Account> account_in(const std::string& file, const std::function<bool(const Account&)>& wanted) {
  // A file that cannot be opened ends the loop at once, so it looks the same as no match.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Empty fields are kept so that positions hold: "bbs:x:1001:1001::/home/bbs:/bin/sh" gives
    // seven fields, the fifth empty.
    for (std::size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
      fields.push_back(line.substr(start, colon - start));
    fields.push_back(line.substr(start));
    // Passes over lines without a numeric id, such as "+::::::", before std::stoul could throw on
    // them.
    if (fields.size() < 3 || fields[2].empty() || fields[2].find_first_not_of("0123456789") != std::string::npos)
      continue;
    Account account{fields[0], static_cast<std::uint32_t>(std::stoul(fields[2])), 0, ""};
    // In etc/group the fourth field is the member list, so "bbs:x:1001:anna" leaves group at 0.
    if (fields.size() > 3 && !fields[3].empty() && fields[3].find_first_not_of("0123456789") == std::string::npos)
      account.group = static_cast<std::uint32_t>(std::stoul(fields[3]));
    if (wanted(account)) return account;
  }
  return std::nullopt;
}

std::optional<Account> from_passwd(const passwd* entry) {
  if (!entry) return std::nullopt;
  return Account{entry->pw_name, entry->pw_uid, entry->pw_gid, entry->pw_dir ? entry->pw_dir : ""};
}

}  // namespace

bool running_as_root() { return ::geteuid() == 0; }

std::optional<Account> user_by_name(const std::string& root, const std::string& name) {
  if (root.empty()) return from_passwd(::getpwnam(name.c_str()));
  return account_in(root + "/etc/passwd", [&](const Account& a) { return a.name == name; });
}

std::optional<Account> user_by_id(const std::string& root, std::uint32_t id) {
  if (root.empty()) return from_passwd(::getpwuid(id));
  return account_in(root + "/etc/passwd", [&](const Account& a) { return a.id == id; });
}

std::optional<Account> group_by_id(const std::string& root, std::uint32_t id) {
  if (root.empty()) {
    const group* entry = ::getgrgid(id);
    if (!entry) return std::nullopt;
    return Account{entry->gr_name, entry->gr_gid, entry->gr_gid, ""};
  }
  return account_in(root + "/etc/group", [&](const Account& a) { return a.id == id; });
}

std::vector<std::uint32_t> users_of_group(std::uint32_t group) {
  std::vector<std::uint32_t> users;
  // A user who has the group as primary and is listed as a member too is added once.
  auto add = [&](std::uint32_t id) {
    if (id != 0 && std::find(users.begin(), users.end(), id) == users.end()) users.push_back(id);
  };
  ::setpwent();
  while (const passwd* entry = ::getpwent()) {
    if (entry->pw_gid == group) add(entry->pw_uid);
  }
  ::endpwent();
  // The parameter named group hides the type, hence "struct group" here.
  if (const struct group* entry = ::getgrgid(group)) {
    std::vector<std::string> members;
    for (char** member = entry->gr_mem; member && *member; ++member) members.emplace_back(*member);
    for (const std::string& member : members) {
      if (const passwd* user = ::getpwnam(member.c_str())) add(user->pw_uid);
    }
  }
  return users;
}

std::string user_name_of(std::uint32_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry ? entry->pw_name : std::to_string(user);
}

std::string group_name_of(std::uint32_t group) {
  const struct group* entry = ::getgrgid(group);
  return entry ? entry->gr_name : std::to_string(group);
}

}  // namespace platform
