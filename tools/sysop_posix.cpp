#include "tools/sysop_platform.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/whole_files.h"

namespace sysop {

namespace {

// Lines of an image's etc/passwd or etc/group: name:x:id:group...
std::optional<Account> account_in(const std::string& file, const std::function<bool(const Account&)>& wanted) {
  std::ifstream in(platform::path_of(file));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
      fields.push_back(line.substr(start, colon - start));
    fields.push_back(line.substr(start));
    if (fields.size() < 3 || fields[2].empty() || fields[2].find_first_not_of("0123456789") != std::string::npos)
      continue;
    Account account{fields[0], static_cast<std::uint32_t>(std::stoul(fields[2])), 0};
    if (fields.size() > 3 && !fields[3].empty() && fields[3].find_first_not_of("0123456789") == std::string::npos)
      account.group = static_cast<std::uint32_t>(std::stoul(fields[3]));
    if (wanted(account)) return account;
  }
  return std::nullopt;
}

std::optional<Account> from_passwd(const passwd* entry) {
  // The C library returns null both for an unknown account and for a failed lookup; callers cannot
  // tell the two apart.
  if (!entry) return std::nullopt;
  return Account{entry->pw_name, entry->pw_uid, entry->pw_gid};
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
    // A group has no primary group of its own, so its id fills both number fields.
    return Account{entry->gr_name, entry->gr_gid, entry->gr_gid};
  }
  return account_in(root + "/etc/group", [&](const Account& a) { return a.id == id; });
}

}  // namespace sysop
