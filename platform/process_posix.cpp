#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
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

std::optional<std::string> current_directory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    if (errno != ERANGE || buffer.size() > 65536) return std::nullopt;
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

// Plain readlink rather than std::filesystem, whose paths would bring the
// C++ locales and streams into both programs, to be set up at every start.
std::optional<std::string> own_directory() {
  std::string self(256, '\0');
  for (;;) {
    ssize_t got = ::readlink("/proc/self/exe", self.data(), self.size());
    if (got < 0) return std::nullopt;
    if (static_cast<std::size_t>(got) < self.size()) {
      self.resize(static_cast<std::size_t>(got));
      break;
    }
    self.resize(2 * self.size());
  }
  std::size_t slash = self.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  return slash == 0 ? std::string("/") : self.substr(0, slash);
}

std::optional<std::string> own_program() { return "/proc/self/exe"; }

}  // namespace platform
