/*
 * Does the same work through Win32 handles, turning UTF-8 names into UTF-16 on the way in and
 * system messages into UTF-8 on the way out. Errors travel as DWORD codes, with 0 for success,
 * until the handle is closed or the replacement abandoned; then they are raised with the path.
 * Looking up a path's facts raises nothing for a bad name or a failed open, but reports it as
 * missing.
 */
#include "platform/whole_files.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/replacement_win32.h"
#include "platform/utf16.h"

namespace platform {

namespace {

// The system's own words for an error code.
std::string reason(DWORD error) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, hence the LocalFree below. Inserts are ignored because there
  // are no arguments to fill them.
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  if (text) ::LocalFree(text);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  return to_utf8(message);
}

[[noreturn]] void fail(const std::string& path, DWORD error) { throw std::runtime_error(path + ": " + reason(error)); }

std::wstring wide(std::string_view text) {
  std::wstring out;
  if (!to_utf16(text, out)) throw std::runtime_error(std::string(text) + ": not UTF-8");
  return out;
}

// 0, or the reason not every byte was written.
DWORD write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // At most 65536 bytes go in one call, so the size always fits a DWORD: 150000 bytes are
    // offered as 65536, 65536 and 18928 when each write is complete.
    DWORD wanted = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
    DWORD count = 0;
    if (!::WriteFile(file, bytes.data(), wanted, &count, nullptr)) return ::GetLastError();
    // Success with no bytes written would otherwise repeat forever.
    if (count == 0) return ERROR_DISK_FULL;
    bytes.remove_prefix(count);
  }
  return 0;
}

}  // namespace

std::filesystem::path path_of(std::string_view name) { return std::filesystem::path(wide(name)); }
std::string name_of(const std::filesystem::path& path) { return to_utf8(path.native()); }

// Modes and owners are access lists here, which a new file inherits from
// its directory: mode_of has nothing to give.
void replace_file(const std::string& path, std::string_view bytes, const std::string&) {
  HANDLE file = begin_replacement(wide(path));
  if (file == INVALID_HANDLE_VALUE) fail(path, ::GetLastError());
  // The code is held in a local, so calls made while abandoning the file cannot overwrite it.
  DWORD error = write_all(file, bytes);
  if (error == 0 && !::FlushFileBuffers(file)) error = ::GetLastError();
  if (error != 0) {
    abandon_replacement(file);
    fail(path, error);
  }
  if (DWORD finished = end_replacement(file); finished != 0) fail(path, finished);
}

void write_in_place(const std::string& path, std::string_view bytes) {
  // OPEN_EXISTING makes a missing path an error instead of creating a file.
  HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(path, ::GetLastError());
  DWORD error = write_all(file, bytes);
  if (!::CloseHandle(file) && error == 0) error = ::GetLastError();
  if (error != 0) fail(path, error);
}

FileFacts file_facts(const std::string& path) {
  FileFacts facts;
  std::wstring name;
  if (!to_utf16(path, name)) return facts;
  // The stem drops directory and extension, so "nul", "NUL.txt" and "C:\\x\\nul" all count as the
  // null device, whatever their case.
  std::wstring base = std::filesystem::path(name).stem().wstring();
  if (::CompareStringOrdinal(base.c_str(), -1, L"NUL", -1, TRUE) == CSTR_EQUAL) {
    facts.kind = FileKind::null_device;
    return facts;
  }
  // Zero access asks for facts only, without the right to read or write the contents; directories
  // can be opened only with backup semantics.
  HANDLE file = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return facts;
  DWORD type = ::GetFileType(file);
  BY_HANDLE_FILE_INFORMATION information{};
  // Attributes are asked of disk files only; if that fails, the kind is other.
  bool known = type == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &information);
  ::CloseHandle(file);
  if (type == FILE_TYPE_PIPE)
    facts.kind = FileKind::fifo;
  else if (type == FILE_TYPE_CHAR)
    facts.kind = FileKind::device;
  else if (!known)
    facts.kind = FileKind::other;
  else
    facts.kind = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::directory : FileKind::regular;
  return facts;
}

}  // namespace platform
