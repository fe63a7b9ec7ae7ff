#include "tools/sysop_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iconv.h>
#include <pwd.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sysop {

namespace {

// An iconv converter that closes itself.
struct Converter {
  Converter(const char* to, const char* from) : handle(::iconv_open(to, from)) {
    if (handle == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("the C library cannot convert from ") + from + " to " + to);
  }
  ~Converter() { ::iconv_close(handle); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // All of in converted, or nothing when a character has no form there.
  std::optional<std::string> convert(std::string_view in, std::size_t most) {
    std::string out(most, '\0');
    char* from = const_cast<char*>(in.data());
    std::size_t from_left = in.size();
    char* to = out.data();
    std::size_t to_left = out.size();
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(handle, &from, &from_left, &to, &to_left) == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - to_left);
    return out;
  }

  iconv_t handle;
};

[[noreturn]] void fail(const std::string& path, int error) {
  throw std::runtime_error(path + ": " + std::strerror(error));
}

void write_all(int handle, const std::string& path, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) fail(path, count < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(count);
  }
}

// Lines of an image's etc/passwd or etc/group: name:x:id:group...
std::optional<Account> account_in(const std::string& file, const std::function<bool(const Account&)>& wanted) {
  std::ifstream in(path_of(file));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
      fields.push_back(line.substr(start, colon - start));
    fields.push_back(line.substr(start));
    if (fields.size() < 3 || fields[2].empty() || fields[2].find_first_not_of("0123456789") != std::string::npos) continue;
    Account account{fields[0], static_cast<std::uint32_t>(std::stoul(fields[2])), 0};
    if (fields.size() > 3 && !fields[3].empty() && fields[3].find_first_not_of("0123456789") == std::string::npos)
      account.group = static_cast<std::uint32_t>(std::stoul(fields[3]));
    if (wanted(account)) return account;
  }
  return std::nullopt;
}

std::optional<Account> from_passwd(const passwd* entry) {
  if (!entry) return std::nullopt;
  return Account{entry->pw_name, entry->pw_uid, entry->pw_gid};
}

}  // namespace

std::filesystem::path path_of(std::string_view name) { return std::filesystem::path(name); }
std::string name_of(const std::filesystem::path& path) { return path.native(); }

std::string cp437_to_utf8(std::string_view bytes) {
  // One CP437 byte becomes at most three bytes of UTF-8.
  std::optional<std::string> out = Converter("UTF-8", "CP437").convert(bytes, bytes.size() * 3);
  if (!out) throw std::runtime_error("conversion from CP437 failed");
  return *out;
}

std::optional<char> utf8_char_to_cp437(std::string_view character) {
  std::optional<std::string> out = Converter("CP437", "UTF-8").convert(character, 4);
  if (!out || out->size() != 1) return std::nullopt;
  return (*out)[0];
}

std::optional<std::string> cp437_closest_form(std::string_view character) {
  // glibc's transliteration of the C locale: dashes, quotes, ellipses...
  std::optional<std::string> out = Converter("CP437//TRANSLIT", "UTF-8").convert(character, 16);
  if (!out || out->empty() || *out == "?") return std::nullopt;
  return out;
}

std::string own_directory() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : name_of(self.parent_path());
}

// Readable even when the file has since been replaced or removed.
std::string own_program() { return "/proc/self/exe"; }

std::string found_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    std::string_view directory = rest.substr(0, rest.find(':'));
    rest.remove_prefix(std::min(rest.size(), directory.size() + 1));
    // An empty entry is the current directory, as the shell takes it.
    std::string candidate = (directory.empty() ? std::string(".") : std::string(directory)) + "/" + name;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string bring_here_command(const std::string& program, bool replacing) {
  return (replacing ? "ln -sf " : "ln -s ") + program + " .";
}

FileFacts file_facts(const std::string& path) {
  FileFacts facts;
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return facts;
  struct stat null_device;
  bool is_null = S_ISCHR(info.st_mode) && ::stat("/dev/null", &null_device) == 0 && null_device.st_rdev == info.st_rdev;
  facts.kind = S_ISREG(info.st_mode)    ? FileKind::regular
               : S_ISDIR(info.st_mode)  ? FileKind::directory
               : S_ISFIFO(info.st_mode) ? FileKind::fifo
               : is_null                ? FileKind::null_device
               : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? FileKind::device
               : S_ISSOCK(info.st_mode) ? FileKind::socket
                                        : FileKind::other;
  facts.owner = info.st_uid;
  facts.group = info.st_gid;
  facts.group_may_write = (info.st_mode & S_IWGRP) != 0 && info.st_gid != 0;
  facts.anyone_may_write = (info.st_mode & S_IWOTH) != 0;
  return facts;
}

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
    return Account{entry->gr_name, entry->gr_gid, entry->gr_gid};
  }
  return account_in(root + "/etc/group", [&](const Account& a) { return a.id == id; });
}

std::string as_user(const Account& user, const Account& group, const std::function<std::string()>& work) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
  // What is buffered is written once, by us, not again by the child.
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) {
    int error = errno;
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    throw std::runtime_error(std::string("no child process: ") + std::strerror(error));
  }
  if (child == 0) {
    // The answer, or the reason there is none, whole after its length: a
    // child that dies halfway leaves a short one.
    ::close(pipe_ends[0]);
    int status = 0;
    std::string answer;
    try {
      gid_t only = group.id;
      if (::setgroups(1, &only) != 0 || ::setgid(group.id) != 0 || ::setuid(user.id) != 0)
        throw std::runtime_error("cannot take the rights of " + user.name + ":" + group.name + ": " + std::strerror(errno));
      answer = work();
    } catch (const std::exception& error) {
      answer = error.what();
      status = 1;
    }
    std::uint64_t length = answer.size();
    try {
      write_all(pipe_ends[1], "pipe", std::string_view(reinterpret_cast<const char*>(&length), sizeof length));
      write_all(pipe_ends[1], "pipe", answer);
    } catch (...) {
      status = 1;
    }
    // Our parent's buffers and exit handlers are its own.
    ::_exit(status);
  }
  ::close(pipe_ends[1]);
  std::string received;
  char buffer[4096];
  for (ssize_t count; (count = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(pipe_ends[0]);
  int status = -1;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::uint64_t length = 0;
  bool whole = received.size() >= sizeof length;
  if (whole) std::memcpy(&length, received.data(), sizeof length);
  whole = whole && received.size() - sizeof length == length;
  std::string answer = whole ? received.substr(sizeof length) : "";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && whole) return answer;
  throw std::runtime_error(whole && !answer.empty() ? answer : "the work as " + user.name + " ended without an answer");
}

void make_directory_for(const std::string& path, const Account& user, const Account& group) {
  if (::mkdir(path.c_str(), 0755) != 0) fail(path, errno);
  int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) fail(path, errno);
  int given = ::fchown(handle, user.id, group.id) == 0 ? ::fchmod(handle, 0755) : -1;
  int error = errno;
  ::close(handle);
  if (given != 0) fail(path, error);
}

int run_program(const std::vector<std::string>& words, std::string* output) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int pipe_ends[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (output) {
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
    ::posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  }
  pid_t child;
  int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (output) {
    ::close(pipe_ends[1]);
    char buffer[4096];
    ssize_t count;
    while (error == 0 && ((count = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))) {
      if (count > 0) output->append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe_ends[0]);
  }
  if (error != 0) return -1;
  int status;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void replace_file(const std::string& path, std::string_view bytes, const std::string& mode_of) {
  std::filesystem::path target = path_of(path);
  std::string hidden = ".";
  hidden += name_of(target.filename());
  hidden += ".XXXXXX";
  std::string temporary = name_of(target.parent_path() / hidden);
  int handle = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (handle < 0) fail(path, errno);
  try {
    struct stat like;
    if (!mode_of.empty() && ::stat(mode_of.c_str(), &like) == 0) {
      if (::fchmod(handle, like.st_mode & 07777) != 0) fail(path, errno);
      // The file stays its owner's, and its group's where we may set it.
      if (::geteuid() == 0 && ::fchown(handle, like.st_uid, like.st_gid) != 0) fail(path, errno);
      if (::geteuid() != 0 && like.st_gid != ::getegid()) {
        [[maybe_unused]] int kept = ::fchown(handle, static_cast<uid_t>(-1), like.st_gid);
      }
    } else if (::fchmod(handle, 0644) != 0) {
      fail(path, errno);
    }
    write_all(handle, path, bytes);
    if (::fsync(handle) != 0) fail(path, errno);
    int closed = ::close(handle);
    handle = -1;
    if (closed != 0) fail(path, errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(path, errno);
  } catch (...) {
    if (handle >= 0) ::close(handle);
    ::unlink(temporary.c_str());
    throw;
  }
}

void write_in_place(const std::string& path, std::string_view bytes) {
  int handle = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) fail(path, errno);
  try {
    write_all(handle, path, bytes);
  } catch (...) {
    ::close(handle);
    throw;
  }
  if (::close(handle) != 0) fail(path, errno);
}

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

void prepare_output() {}

}  // namespace sysop
