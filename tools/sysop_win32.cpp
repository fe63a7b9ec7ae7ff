#include "tools/sysop_platform.h"

#include <windows.h>

#include <climits>
#include <filesystem>
#include <stdexcept>

#include "platform/utf16.h"

namespace sysop {

std::string cp437_to_utf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() > INT_MAX / 2) throw std::runtime_error("conversion from CP437 failed");
  // Without MB_USEGLYPHCHARS the control bytes, ESC included, stay controls.
  int size = static_cast<int>(bytes.size());
  int length = ::MultiByteToWideChar(437, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) throw std::runtime_error("Windows cannot convert from CP437");
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(437, 0, bytes.data(), size, wide.data(), length);
  return platform::to_utf8(wide);
}

std::string make_temp_file() {
  std::filesystem::path directory = std::filesystem::temp_directory_path();
  wchar_t name[MAX_PATH];
  // Creates the file, with a name no other has.
  if (::GetTempFileNameW(directory.wstring().c_str(), L"sgl", 0, name) == 0) {
    throw std::runtime_error("cannot make a temporary file in " + directory.string());
  }
  return platform::to_utf8(name);
}

std::string own_directory() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    if (name.size() > 32768) return {};
    name.resize(name.size() * 2);
  }
  return platform::to_utf8(std::filesystem::path(name).parent_path().wstring());
}

}  // namespace sysop
