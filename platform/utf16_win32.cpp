/*
 * Converts between UTF-8 and UTF-16 with two system calls each way, one to measure the result and
 * one to fill it.
 */
#include "platform/utf16.h"

#include <windows.h>

#include <climits>

namespace platform {

bool to_utf16(std::string_view utf8, std::wstring& out) {
  out.clear();
  // The system call fails on size 0, which would make empty text count as malformed.
  if (utf8.empty()) return true;
  if (utf8.size() > INT_MAX) return false;
  int size = static_cast<int>(utf8.size());
  // The flag makes malformed bytes give length 0 instead of replacement characters.
  int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (length <= 0) return false;
  out.resize(static_cast<std::size_t>(length));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), length) == length;
}

std::string to_utf8(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  int size = static_cast<int>(utf16.size());
  int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  // Sized in bytes, not UTF-16 units: a lone U+00E9 gives length 2.
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace platform
