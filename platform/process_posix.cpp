#include "platform/process.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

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

ErrorCode read_program_header(const std::string& path, char* header, std::size_t size) {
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
  ::close(handle);
  return got == size ? ErrorCode::none : ErrorCode::file_not_found;
}

}  // namespace platform
