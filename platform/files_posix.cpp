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

// Refusals and device failures that mean the same at every step; none for
// a reason the layer does not list, which each step maps on its own.
ErrorCode refusal_error(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EISDIR:
      return ErrorCode::path_file_access_error;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return ErrorCode::permission_denied;
    case ENXIO:
    case ENODEV:
      return ErrorCode::device_unavailable;
    case ENOMEM:
      return ErrorCode::out_of_memory;
    case EIO:
      return ErrorCode::device_io_error;
    default:
      return ErrorCode::none;
  }
}

ErrorCode open_error(int error, const std::string& path, Purpose purpose) {
  switch (error) {
    case ENOENT:
      return purpose == Purpose::input && parent_directory_exists(path) ? ErrorCode::file_not_found : ErrorCode::path_not_found;
    case ENOTDIR:
      return ErrorCode::path_not_found;
    case EMFILE:
    case ENFILE:
      return purpose == Purpose::input ? ErrorCode::file_not_found : ErrorCode::too_many_files;
    case ENOSPC:
    case EDQUOT:
      return purpose == Purpose::input ? ErrorCode::device_io_error : ErrorCode::too_many_files;
    case ENAMETOOLONG:
      return ErrorCode::bad_file_name;
    default:
      break;
  }
  if (ErrorCode refusal = refusal_error(error); refusal != ErrorCode::none) return refusal;
  // The catch-alls of an open: a symlink loop (ELOOP) and the rest.
  return purpose == Purpose::input ? ErrorCode::file_not_found : ErrorCode::too_many_files;
}

ErrorCode transfer_error(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::disk_full;
    case EBADF:
      return ErrorCode::path_file_access_error;
    default:
      break;
  }
  ErrorCode refusal = refusal_error(error);
  return refusal != ErrorCode::none ? refusal : ErrorCode::device_io_error;
}

OpenResult open_path(std::string_view path, int flags, Purpose purpose) {
  if (ErrorCode error = check_path(path); error != ErrorCode::none) return {-1, error};
  std::string name(path);
  int handle;
  do {
    handle = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) return {-1, open_error(errno, name, purpose)};
  return {handle, ErrorCode::none};
}

}  // namespace

ErrorCode check_path(std::string_view path) {
  if (path.empty()) return ErrorCode::bad_file_name_or_number;
  if (path.size() > max_path_length) return ErrorCode::bad_file_name;
  std::size_t name_length = 0;
  for (unsigned char byte : path) {
    if (byte < 0x20 || byte == '*' || byte == '?') return ErrorCode::bad_file_name;
    name_length = byte == '/' ? 0 : name_length + 1;
    if (name_length > max_name_length) return ErrorCode::bad_file_name;
  }
  return ErrorCode::none;
}

OpenResult open_for_reading(std::string_view path) {
  OpenResult result = open_path(path, O_RDONLY, Purpose::input);
  if (result.error != ErrorCode::none) return result;
  // Linux opens a directory for reading; the layer refuses it as access.
  struct stat info;
  if (::fstat(result.handle, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(result.handle);
    return {-1, ErrorCode::path_file_access_error};
  }
  return result;
}

OpenResult open_for_writing(std::string_view path) {
  // Past a file size limit (ulimit -f) a write must fail with EFBIG, which
  // the layer reports as a full disk, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  return open_path(path, O_WRONLY | O_CREAT | O_TRUNC, Purpose::output);
}

ErrorCode probe_for_writing(std::string_view path) {
  if (ErrorCode error = check_path(path); error != ErrorCode::none) return error;
  std::string name(path);
  struct stat info;
  if (::stat(name.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return ErrorCode::path_file_access_error;
    // Neither O_TRUNC nor O_CREAT, and non-blocking for a FIFO: the file is
    // left as it is.
    int handle = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) return open_error(errno, name, Purpose::output);
    ::close(handle);
    return ErrorCode::none;
  }
  if (errno != ENOENT) return open_error(errno, name, Purpose::output);
  // A new file: the directory must be there and take a new entry from us.
  if (!parent_directory_exists(name)) return ErrorCode::path_not_found;
  if (::access(parent_directory(name).c_str(), W_OK | X_OK) != 0) return open_error(errno, name, Purpose::output);
  return ErrorCode::none;
}

FileIdentity identify_file(std::string_view path) {
  struct stat info;
  if (path.empty() || ::stat(std::string(path).c_str(), &info) != 0) return {};
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

BlockResult read_block(int handle, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t count = ::read(handle, buffer, size);
    if (count >= 0) return {static_cast<std::size_t>(count), ErrorCode::none};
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
      return {stored, ErrorCode::disk_full};  // nothing stored and no reason given: no room
    } else if (errno != EINTR) {
      return {stored, transfer_error(errno)};
    }
  }
  return {stored, ErrorCode::none};
}

ErrorCode close_file(int handle) {
  // The descriptor is gone after close() whatever it answers; never retry.
  if (::close(handle) == 0 || errno == EINTR) return ErrorCode::none;
  return transfer_error(errno);
}

}  // namespace platform
