#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace platform {
namespace {

int kept_argc = 0;
char** kept_argv = nullptr;

}  // namespace

bool current_directory(std::string& directory) {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      directory = buffer.data();
      return true;
    }
    if (errno != ERANGE || buffer.size() > 65536) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool may_execute(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

void keep_arguments(int argc, char** argv) {
  kept_argc = argc;
  kept_argv = argv;
}

ReplaceFailure replace_process(const std::string& path) {
  std::vector<char*> arguments;
  arguments.push_back(const_cast<char*>(path.c_str()));
  for (int i = 1; i < kept_argc; ++i) arguments.push_back(kept_argv[i]);
  arguments.push_back(nullptr);
  ::execve(path.c_str(), arguments.data(), environ);
  switch (errno) {
    case ENOMEM:
      return ReplaceFailure::out_of_memory;
    case ENOEXEC:
      return ReplaceFailure::bad_format;
    case E2BIG:
      return ReplaceFailure::bad_environment;
    default:
      return ReplaceFailure::other;
  }
}

void exit_process(int status) { std::exit(status); }

}  // namespace platform

namespace platform {

ErrorCode read_program_header(const std::string& path, char* header, std::size_t size, FileIdentity* file) {
  int handle;
  do {
    handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    if (errno == EACCES || errno == EPERM) return ErrorCode::path_file_access_error;
    if (errno == EMFILE || errno == ENFILE) return ErrorCode::too_many_files;
    if (errno == ENAMETOOLONG) return ErrorCode::bad_file_name;
    return ErrorCode::file_not_found;
  }
  std::size_t got = 0;
  while (got < size) {
    ssize_t count = ::read(handle, header + got, size - got);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  struct stat info;
  if (file && ::fstat(handle, &info) == 0) {
    *file = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
  }
  ::close(handle);
  return got == size ? ErrorCode::none : ErrorCode::file_not_found;
}

}  // namespace platform

namespace platform {

// Plain readlink rather than std::filesystem, whose paths would bring the
// C++ locales and streams into both programs, to be set up at every start.
std::string own_directory() {
  std::string self(256, '\0');
  for (;;) {
    ssize_t got = ::readlink("/proc/self/exe", self.data(), self.size());
    if (got < 0) return {};
    if (static_cast<std::size_t>(got) < self.size()) {
      self.resize(static_cast<std::size_t>(got));
      break;
    }
    self.resize(2 * self.size());
  }
  std::size_t slash = self.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : self.substr(0, slash);
}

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
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

namespace {

// Waits for the child however often a signal interrupts; its status, or
// false when it cannot be waited for.
bool waited(pid_t child, int& status) {
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void write_all(int handle, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) throw std::runtime_error("pipe: " + std::string(std::strerror(count < 0 ? errno : ENOSPC)));
    done += static_cast<std::size_t>(count);
  }
}

}  // namespace

int run_and_wait(const std::vector<std::string>& words, std::string* output) {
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
    if (error == 0) *output += read_to_end(pipe_ends[0]);
    ::close(pipe_ends[0]);
  }
  int status;
  if (error != 0 || !waited(child, status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
        throw std::runtime_error("cannot take the rights of " + user.name + ":" + group.name + ": " +
                                 std::strerror(errno));
      answer = work();
    } catch (const std::exception& error) {
      answer = error.what();
      status = 1;
    }
    std::uint64_t length = answer.size();
    try {
      write_all(pipe_ends[1], std::string_view(reinterpret_cast<const char*>(&length), sizeof length));
      write_all(pipe_ends[1], answer);
    } catch (...) {
      status = 1;
    }
    // Our parent's buffers and exit handlers are its own.
    ::_exit(status);
  }
  ::close(pipe_ends[1]);
  std::string received = read_to_end(pipe_ends[0]);
  ::close(pipe_ends[0]);
  int status = -1;
  waited(child, status);
  std::uint64_t length = 0;
  bool whole = received.size() >= sizeof length;
  if (whole) std::memcpy(&length, received.data(), sizeof length);
  whole = whole && received.size() - sizeof length == length;
  std::string answer = whole ? received.substr(sizeof length) : "";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && whole) return answer;
  throw std::runtime_error(whole && !answer.empty() ? answer : "the work as " + user.name + " ended without an answer");
}

void make_directory_for(const std::string& path, const Account& user, const Account& group) {
  auto fail = [&](int error) { throw std::runtime_error(path + ": " + std::strerror(error)); };
  if (::mkdir(path.c_str(), 0755) != 0) fail(errno);
  int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) fail(errno);
  int given = ::fchown(handle, user.id, group.id) == 0 ? ::fchmod(handle, 0755) : -1;
  int error = errno;
  ::close(handle);
  if (given != 0) fail(error);
}

}  // namespace platform
