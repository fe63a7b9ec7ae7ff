#include "tools/sysop_platform.h"

#include <filesystem>
#include <iconv.h>
#include <stdexcept>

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

std::string own_directory() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

}  // namespace sysop
