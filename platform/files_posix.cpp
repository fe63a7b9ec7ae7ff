#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Linux's own limits: NAME_MAX for one name, PATH_MAX (with its NUL) for all.
constexpr std::size_t max_name_length = NAME_MAX;
constexpr std::size_t max_path_length = PATH_MAX - 1;

enum class Purpose { input, output };

std::string parent_directory(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ENOENT means a missing file only when the directory that should hold it
// is there; otherwise the path itself is broken.
bool parent_directory_exists(const std::string& path) {
  struct stat info;
  return ::stat(parent_directory(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Refusals that mean the same at every step.
ErrorNumber refusal_error(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
      return 75;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return 70;
    case ENXIO:
    case ENODEV:
      return 68;
    case ENOMEM:
      return 7;
    default:
      return 57;
  }
}

ErrorNumber open_error(int error, const std::string& path, Purpose purpose) {
  switch (error) {
    case ENOENT:
      return purpose == Purpose::input && parent_directory_exists(path) ? 53 : 76;
    case ENOTDIR:
      return 76;
    case EMFILE:
    case ENFILE:
      return purpose == Purpose::input ? 53 : 67;
    case ENOSPC:
    case EDQUOT:
      return purpose == Purpose::input ? 57 : 67;
    case ENAMETOOLONG:
      return 64;
    default:
      return refusal_error(error);
  }
}

ErrorNumber transfer_error(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 61;
    case EBADF:
      return 75;
    default:
      return refusal_error(error);
  }
}

OpenResult open_path(std::string_view path, int flags, Purpose purpose) {
  if (ErrorNumber error = check_path(path)) return {-1, error};
  std::string name(path);
  int handle;
  do {
    handle = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) return {-1, open_error(errno, name, purpose)};
  return {handle, 0};
}

}  // namespace

ErrorNumber check_path(std::string_view path) {
  if (path.empty()) return 52;
  if (path.size() > max_path_length) return 64;
  std::size_t name_length = 0;
  for (unsigned char byte : path) {
    if (byte < 0x20 || byte == '*' || byte == '?') return 64;
    name_length = byte == '/' ? 0 : name_length + 1;
    if (name_length > max_name_length) return 64;
  }
  return 0;
}

OpenResult open_for_reading(std::string_view path) {
  OpenResult result = open_path(path, O_RDONLY, Purpose::input);
  if (result.error) return result;
  // Linux opens a directory for reading; the layer refuses it as access.
  struct stat info;
  if (::fstat(result.handle, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(result.handle);
    return {-1, 75};
  }
  return result;
}

OpenResult open_for_writing(std::string_view path) {
  // Past a file size limit (ulimit -f) a write must fail with EFBIG, which
  // the layer reports as a full disk, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return open_path(path, O_WRONLY | O_CREAT | O_TRUNC, Purpose::output);
}

ErrorNumber probe_for_writing(std::string_view path) {
  if (ErrorNumber error = check_path(path)) return error;
  std::string name(path);
  struct stat info;
  if (::stat(name.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return 75;
    // Neither O_TRUNC nor O_CREAT, and non-blocking for a FIFO: the file is
    // left as it is.
    int handle = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) return open_error(errno, name, Purpose::output);
    ::close(handle);
    return 0;
  }
  if (errno != ENOENT) return open_error(errno, name, Purpose::output);
  // A new file: the directory must be there and take a new entry from us.
  if (!parent_directory_exists(name)) return 76;
  if (::access(parent_directory(name).c_str(), W_OK | X_OK) != 0) return open_error(errno, name, Purpose::output);
  return 0;
}

BlockResult read_block(int handle, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t count = ::read(handle, buffer, size);
    if (count >= 0) return {static_cast<std::size_t>(count), 0};
    if (errno != EINTR) return {0, transfer_error(errno)};
  }
}

BlockResult write_block(int handle, const char* buffer, std::size_t size) {
  std::size_t stored = 0;
  while (stored < size) {
    ssize_t count = ::write(handle, buffer + stored, size - stored);
    if (count > 0) {
      stored += static_cast<std::size_t>(count);
    } else if (count == 0) {
      return {stored, 61};  // nothing stored and no reason given: no room
    } else if (errno != EINTR) {
      return {stored, transfer_error(errno)};
    }
  }
  return {stored, 0};
}

ErrorNumber close_file(int handle) {
  // The descriptor is gone after close() whatever it answers; never retry.
  if (::close(handle) == 0 || errno == EINTR) return 0;
  return transfer_error(errno);
}

}  // namespace platform
