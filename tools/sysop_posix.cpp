#include "tools/sysop_platform.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <iconv.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"

namespace sysop {

std::string cp437_to_utf8(std::string_view bytes) {
  iconv_t converter = ::iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("the C library cannot convert from CP437");
  std::string out;
  // One CP437 byte becomes at most three bytes of UTF-8.
  out.resize(bytes.size() * 3);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  std::size_t result = ::iconv(converter, &in, &in_left, &to, &to_left);
  ::iconv_close(converter);
  if (result == static_cast<std::size_t>(-1)) throw std::runtime_error("conversion from CP437 failed");
  out.resize(out.size() - to_left);
  return out;
}

std::string make_temp_file() {
  std::string path = (std::filesystem::temp_directory_path() / "sagelet-XXXXXX").string();
  int handle = ::mkstemp(path.data());
  if (handle < 0) throw std::runtime_error("cannot make a temporary file in " + std::filesystem::temp_directory_path().string());
  ::close(handle);
  return path;
}

namespace {

// The numbers the file layer gives the same refusals.
std::uint16_t refusal_number(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return 76;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return 70;
    case ENAMETOOLONG:
      return 64;
    case ENXIO:
    case ENODEV:
      return 68;
    default:
      return 75;
  }
}

}  // namespace

std::uint16_t output_open_error(const std::string& path) {
  if (std::uint16_t error = platform::check_path(path)) return error;
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return 75;
    // Opened without O_TRUNC or O_CREAT, and non-blocking for a FIFO, so the
    // file is left as it is.
    int handle = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) return refusal_number(errno);
    ::close(handle);
    return 0;
  }
  if (errno != ENOENT) return refusal_number(errno);
  std::string::size_type slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 76;
  if (::access(parent.c_str(), W_OK | X_OK) != 0) return refusal_number(errno);
  return 0;
}

std::string own_directory() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

}  // namespace sysop
