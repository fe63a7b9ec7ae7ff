#include "platform/files.h"
#include "platform/in_place.h"
#include "platform/replacement_win32.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/program_format.h"
#include "platform/utf16.h"

namespace platform {
namespace {

// Windows' own limits: MAX_PATH (with its NUL) for a whole path, 255 UTF-16
// units for one name.
constexpr std::size_t max_path_length = MAX_PATH - 1;
constexpr std::size_t max_name_length = 255;

// Every sharing is allowed: another program may read, write, rename or
// delete the file while we hold it.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK's headers name.
constexpr DWORD disk_quota_exceeded = 1295;

enum class Purpose { input, output };

// Kernel handles fit in 32 bits on 64-bit Windows too (so that 32- and
// 64-bit processes can share them); the layer above keeps an int.
int handle_number(HANDLE handle) { return static_cast<int>(reinterpret_cast<std::intptr_t>(handle)); }
HANDLE handle_of(int number) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(number)); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool has_drive_letter(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && upper(path[0]) >= 'A' && upper(path[0]) <= 'Z';
}

// Names of devices, in every directory and with any extension: "NUL.txt"
// is the null device. COM and LPT with a superscript digit count too.
bool is_device_name(std::string_view name) {
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string base;
  for (char c : name) base += upper(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

// A name Windows would change before using it: it drops dots and spaces at
// the end, so that "plain.asc " would write "plain.asc".
bool is_altered_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.back() == '.' || name.back() == ' ';
}

// The system's error codes mapped onto the layer's numbers, in the same way
// as errno on POSIX systems. Refusals and device failures that mean the
// same at every step:
constexpr ErrorMapping<DWORD> refusals[] = {
    {ERROR_ACCESS_DENIED, ErrorCode::path_file_access_error},
    {ERROR_INVALID_ACCESS, ErrorCode::path_file_access_error},
    {ERROR_PRIVILEGE_NOT_HELD, ErrorCode::path_file_access_error},
    {ERROR_SHARING_VIOLATION, ErrorCode::permission_denied},
    {ERROR_LOCK_VIOLATION, ErrorCode::permission_denied},
    {ERROR_WRITE_PROTECT, ErrorCode::permission_denied},
    {ERROR_USER_MAPPED_FILE, ErrorCode::permission_denied},
    {ERROR_DRIVE_LOCKED, ErrorCode::permission_denied},
    {ERROR_INVALID_DRIVE, ErrorCode::device_unavailable},
    {ERROR_BAD_UNIT, ErrorCode::device_unavailable},
    {ERROR_DEV_NOT_EXIST, ErrorCode::device_unavailable},
    {ERROR_DEVICE_NOT_CONNECTED, ErrorCode::device_unavailable},
    {ERROR_BAD_NETPATH, ErrorCode::device_unavailable},
    {ERROR_NOT_READY, ErrorCode::disk_not_ready},
    {ERROR_NOT_DOS_DISK, ErrorCode::disk_media_error},
    {ERROR_UNRECOGNIZED_MEDIA, ErrorCode::disk_media_error},
    {ERROR_WRITE_FAULT, ErrorCode::device_fault},
    {ERROR_OUT_OF_PAPER, ErrorCode::out_of_paper},
    {ERROR_SEM_TIMEOUT, ErrorCode::device_timeout},
    {ERROR_NOT_ENOUGH_MEMORY, ErrorCode::out_of_memory},
    {ERROR_OUTOFMEMORY, ErrorCode::out_of_memory},
    {ERROR_INVALID_NAME, ErrorCode::bad_file_name},
    {ERROR_BAD_PATHNAME, ErrorCode::bad_file_name},
    {ERROR_FILENAME_EXCED_RANGE, ErrorCode::bad_file_name},
    {ERROR_CRC, ErrorCode::device_io_error},
    {ERROR_SEEK, ErrorCode::device_io_error},
    {ERROR_SECTOR_NOT_FOUND, ErrorCode::device_io_error},
    {ERROR_READ_FAULT, ErrorCode::device_io_error},
    {ERROR_GEN_FAILURE, ErrorCode::device_io_error},
};

// none for a reason the table does not hold, which each step maps on its
// own.
ErrorCode refusal_error(DWORD error) { return mapped_error(refusals, error); }

ErrorCode open_error(DWORD error, Purpose purpose) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      // Windows says so for a missing directory with ERROR_PATH_NOT_FOUND.
      return purpose == Purpose::input ? ErrorCode::file_not_found : ErrorCode::path_not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:  // a file where a directory should be
      return ErrorCode::path_not_found;
    case ERROR_TOO_MANY_OPEN_FILES:
      return purpose == Purpose::input ? ErrorCode::file_not_found : ErrorCode::too_many_files;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case disk_quota_exceeded:
    case ERROR_CANNOT_MAKE:
      return purpose == Purpose::input ? ErrorCode::device_io_error : ErrorCode::too_many_files;
    default:
      break;
  }
  if (ErrorCode refusal = refusal_error(error); refusal != ErrorCode::none) return refusal;
  return purpose == Purpose::input ? ErrorCode::file_not_found : ErrorCode::too_many_files;
}

ErrorCode transfer_error(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case disk_quota_exceeded:
      return ErrorCode::disk_full;
    case ERROR_INVALID_HANDLE:
      return ErrorCode::path_file_access_error;
    default:
      break;
  }
  ErrorCode refusal = refusal_error(error);
  return refusal != ErrorCode::none ? refusal : ErrorCode::device_io_error;
}

// A drive named in the path must be there: Windows would answer for a
// missing one as for a missing directory.
ErrorCode drive_error(std::string_view path) {
  if (!has_drive_letter(path)) return ErrorCode::none;
  wchar_t root[] = {static_cast<wchar_t>(upper(path[0])), L':', L'\\', 0};
  return ::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR ? ErrorCode::device_unavailable : ErrorCode::none;
}

// check_path and the drive, then the name as Windows takes it.
ErrorCode usable_name(std::string_view path, std::wstring& name) {
  if (ErrorCode error = check_path(path); error != ErrorCode::none) return error;
  if (ErrorCode error = drive_error(path); error != ErrorCode::none) return error;
  to_utf16(path, name);
  return ErrorCode::none;
}

OpenResult open_path(std::string_view path, DWORD access, DWORD disposition, Purpose purpose) {
  std::wstring name;
  if (ErrorCode error = usable_name(path, name); error != ErrorCode::none) return {-1, error};
  HANDLE handle = ::CreateFileW(name.c_str(), access, share_all, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {-1, open_error(::GetLastError(), purpose)};
  return {handle_number(handle), ErrorCode::none};
}

}  // namespace

ErrorCode check_path(std::string_view path) {
  if (path.empty()) return ErrorCode::bad_file_name_or_number;
  std::wstring wide;
  if (!to_utf16(path, wide)) return ErrorCode::bad_file_name;
  // \\?\ and \\.\ reach past the rules below, to devices too.
  if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
      is_separator(path[3])) {
    return ErrorCode::bad_file_name;
  }
  std::size_t start = has_drive_letter(path) ? 2 : 0;
  std::size_t name_start = start;
  for (std::size_t i = start; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      std::string_view name = path.substr(name_start, i - name_start);
      std::wstring wide_name;
      to_utf16(name, wide_name);
      if (wide_name.size() > max_name_length || is_device_name(name) || is_altered_name(name)) {
        return ErrorCode::bad_file_name;
      }
      name_start = i + 1;
      continue;
    }
    unsigned char byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x20 || byte == '*' || byte == '?' || byte == '"' || byte == '<' || byte == '>' || byte == '|' ||
        byte == ':') {
      return ErrorCode::bad_file_name;
    }
  }
  // Completed with the drive and the current directory, the path must fit.
  DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0 || length - 1 > max_path_length) return ErrorCode::bad_file_name;
  return ErrorCode::none;
}

OpenResult open_for_reading(std::string_view path) {
  OpenResult result = open_path(path, GENERIC_READ, OPEN_EXISTING, Purpose::input);
  BY_HANDLE_FILE_INFORMATION information;
  if (result.error == ErrorCode::none && ::GetFileInformationByHandle(handle_of(result.handle), &information)) {
    std::uint64_t index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    result.identity = {information.dwVolumeSerialNumber, index, true};
  }
  return result;
}

namespace {

FileIdentity identify_wide(const std::wstring& name);

// A file written beside the path it is to replace, put in its place at
// close. The programs keep one file open at a time; a few slots leave room
// for the layer's own tests.
struct Replacement {
  volatile LONG active = 0;
  HANDLE handle = INVALID_HANDLE_VALUE;
  wchar_t new_file[MAX_PATH + 16] = {};
  std::wstring target;
};
Replacement replacements[4];

Replacement* replacement_of(int handle) {
  for (Replacement& slot : replacements) {
    if (slot.active && slot.handle == handle_of(handle)) return &slot;
  }
  return nullptr;
}

void give_up(Replacement& slot) {
  ::DeleteFileW(slot.new_file);
  ::InterlockedExchange(&slot.active, 0);
}

// Six characters for a new file's name; CREATE_NEW makes it safe, these only
// make a clash unlikely.
void append_suffix(std::wstring& name, unsigned attempt) {
  static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned long long seed = ::GetTickCount64() ^ (static_cast<unsigned long long>(::GetCurrentProcessId()) << 32) ^
                            (attempt * 0x9E3779B97F4A7C15ull);
  for (int i = 0; i < 6; ++i) {
    name += letters[seed % 36];
    seed /= 36;
  }
}

// Creates ".NAME.XXXXXX" beside target, registered as its replacement;
// INVALID_HANDLE_VALUE when no new file can be made there.
HANDLE create_beside(const std::wstring& target) {
  Replacement* slot = nullptr;
  for (Replacement& candidate : replacements) {
    if (!candidate.active) slot = &candidate;
  }
  if (!slot) return INVALID_HANDLE_VALUE;
  std::wstring::size_type separator = target.find_last_of(L"/\\:");
  std::wstring prefix = separator == std::wstring::npos ? L"" : target.substr(0, separator + 1);
  std::wstring name = separator == std::wstring::npos ? target : target.substr(separator + 1);
  if (name.size() > max_name_length - 8) name.resize(max_name_length - 8);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::wstring new_file = prefix + L"." + name + L".";
    append_suffix(new_file, attempt);
    if (new_file.size() >= sizeof slot->new_file / sizeof slot->new_file[0]) return INVALID_HANDLE_VALUE;
    HANDLE handle =
        ::CreateFileW(new_file.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return INVALID_HANDLE_VALUE;
    }
    new_file.copy(slot->new_file, new_file.size());
    slot->new_file[new_file.size()] = L'\0';
    slot->target = target;
    slot->handle = handle;
    ::InterlockedExchange(&slot->active, 1);
    return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// A file another file name shares (a hard link) must go on sharing it.
bool has_other_names(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  return ::GetFileInformationByHandle(file, &information) && information.nNumberOfLinks > 1;
}

// 0, or the reason not every byte was written at the offset.
DWORD write_all_at(HANDLE file, std::string_view bytes, std::uint64_t at) {
  while (!bytes.empty()) {
    DWORD wanted = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD count = 0;
    if (!::WriteFile(file, bytes.data(), wanted, &count, &place)) return ::GetLastError();
    if (count == 0) return ERROR_DISK_FULL;
    bytes.remove_prefix(count);
    at += count;
  }
  return 0;
}

// 0, or the reason the file's end could not be put at size.
DWORD end_file_at(HANDLE file, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) ? 0 : ::GetLastError();
}

// Makes sure the file has room for the bytes without touching what it
// holds: the room reserved, or where the file system reserves none, the
// part past the old end written first, and taken back on a failure. 0 or
// the reason.
DWORD make_room(HANDLE file, std::string_view bytes, std::uint64_t old_size) {
  if (bytes.size() <= old_size) return 0;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes.size());
  if (::SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) return 0;
  DWORD error = ::GetLastError();
  if (error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL && error != disk_quota_exceeded)
    error = write_all_at(file, bytes.substr(static_cast<std::size_t>(old_size)), old_size);
  if (error != 0) end_file_at(file, old_size);
  return error;
}

// Puts the bytes into the open file in place of what it held: the room
// first, then every byte over the old ones and the file cut to their
// length. 0 or the reason; until the room is there the old bytes stay
// whole.
DWORD put_in_place(HANDLE file, std::string_view bytes) {
  LARGE_INTEGER old_size;
  if (!::GetFileSizeEx(file, &old_size)) return ::GetLastError();
  auto old = static_cast<std::uint64_t>(old_size.QuadPart);
  if (DWORD error = make_room(file, bytes, old); error != 0) return error;
  if (DWORD error = write_all_at(file, bytes, 0); error != 0) return error;
  return old > bytes.size() ? end_file_at(file, bytes.size()) : 0;
}

}  // namespace

OpenResult open_for_writing(std::string_view path, Refusal refused) {
  std::wstring name;
  if (ErrorCode error = usable_name(path, name); error != ErrorCode::none) return {-1, error};
  FileIdentity target = identify_wide(name);
  if (refused && refused(path, target)) return {-1, ErrorCode::path_file_access_error};
  // The program's own file, and any other program, wherever the pair was
  // started from.
  if (target.known && (target == identify_running_program() || is_program_file(path)))
    return {-1, ErrorCode::path_file_access_error};
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing there yet: a new file beside it, or the error of creating one.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) {
      if (HANDLE handle = create_beside(name); handle != INVALID_HANDLE_VALUE)
        return {handle_number(handle), ErrorCode::none};
    }
    return open_path(path, GENERIC_WRITE, CREATE_ALWAYS, Purpose::output);
  }
  // CREATE_ALWAYS would empty a read-only file where the system lets it
  // (Wine run as root): the attribute is the sysop's way of keeping it.
  if (attributes & FILE_ATTRIBUTE_READONLY) return {-1, ErrorCode::path_file_access_error};
  // A directory is refused as ever.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return open_path(path, GENERIC_WRITE, CREATE_ALWAYS, Purpose::output);
  // A link (a reparse point) stays a link: the file it leads to is written
  // in place, or made where there is none.
  bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Whatever keeps the old file from being written (another program holding
  // it, a refusal) refuses the new one too.
  OpenResult existing = open_path(path, GENERIC_WRITE, OPEN_EXISTING, Purpose::output);
  if (existing.error != ErrorCode::none)
    return link ? open_path(path, GENERIC_WRITE, CREATE_ALWAYS, Purpose::output) : existing;
  HANDLE file = handle_of(existing.handle);
  if (!link && !has_other_names(file)) {
    if (HANDLE handle = create_beside(name); handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(file);
      return {handle_number(handle), ErrorCode::none};
    }
  }
  // No new file can be made there, or the file must keep its other names
  // or its link: written in place, whole at close.
  if (::GetFileType(file) == FILE_TYPE_DISK && gather_for(existing.handle)) return existing;
  if (!::SetEndOfFile(file)) {
    DWORD error = ::GetLastError();
    ::CloseHandle(file);
    return {-1, transfer_error(error)};
  }
  return existing;
}

ErrorCode probe_for_writing(std::string_view path) {
  std::wstring name;
  if (ErrorCode error = usable_name(path, name); error != ErrorCode::none) return error;
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return ErrorCode::path_file_access_error;
    // Opened as it is, neither emptied nor created: a sharing violation or
    // a refusal shows here as it would for the real open.
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return open_error(::GetLastError(), Purpose::output);
    ::CloseHandle(handle);
    return ErrorCode::none;
  }
  DWORD error = ::GetLastError();
  if (error != ERROR_FILE_NOT_FOUND) return open_error(error, Purpose::output);
  return ErrorCode::none;  // a new file in a directory that is there
}

BlockResult read_block(int handle, char* buffer, std::size_t size) {
  DWORD wanted = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
  DWORD count = 0;
  if (::ReadFile(handle_of(handle), buffer, wanted, &count, nullptr)) return {count, ErrorCode::none};
  DWORD error = ::GetLastError();
  // A pipe whose writer has gone is at its end.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, ErrorCode::none};
  return {0, transfer_error(error)};
}

BlockResult write_block(int handle, const char* buffer, std::size_t size) {
  if (InPlace* slot = in_place_of(handle)) return gather(*slot, buffer, size);
  std::size_t stored = 0;
  while (stored < size) {
    std::size_t left = size - stored;
    DWORD wanted = left > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(left);
    DWORD count = 0;
    if (!::WriteFile(handle_of(handle), buffer + stored, wanted, &count, nullptr)) {
      return {stored, transfer_error(::GetLastError())};
    }
    if (count == 0) return {stored, ErrorCode::disk_full};  // nothing stored and no reason given: no room
    stored += count;
  }
  return {stored, ErrorCode::none};
}

namespace {

FileIdentity identify_wide(const std::wstring& name) {
  // No access asked for: the file's facts only, and a directory too.
  HANDLE file = ::CreateFileW(name.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION information;
  bool known = ::GetFileInformationByHandle(file, &information) != 0;
  ::CloseHandle(file);
  if (!known) return {};
  return {information.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow, true};
}

}  // namespace

FileIdentity identify_file(std::string_view path) {
  std::wstring name;
  if (path.empty() || !to_utf16(path, name)) return {};
  return identify_wide(name);
}

bool is_program_file(std::string_view path) {
  std::wstring name;
  if (path.empty() || !to_utf16(path, name)) return false;
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  ProgramKind kind = program_format(path).kind;
  return kind == ProgramKind::elf || kind == ProgramKind::pe;
}

namespace {

std::wstring full_path(std::string_view path) {
  std::wstring name;
  if (path.empty() || !to_utf16(path, name)) return {};
  DWORD length = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return {};
  full.resize(length);
  return full;
}

}  // namespace

// Names that differ in case only are one file here.
bool same_place(std::string_view first, std::string_view second) {
  std::wstring one = full_path(first);
  std::wstring other = full_path(second);
  return !one.empty() && !other.empty() &&
         ::CompareStringOrdinal(one.c_str(), static_cast<int>(one.size()), other.c_str(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

FileIdentity identify_running_program() {
  static const FileIdentity running = [] {
    // Room for the longest path Windows has; a name cut short is no name.
    std::wstring name(32768, L'\0');
    DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0 || length >= name.size()) return FileIdentity{};
    name.resize(length);
    return identify_wide(name);
  }();
  return running;
}

namespace {

// Closes a complete new file and moves it over its target: a reader sees
// the old file or the new one, never a part. 0, or the reason with the new
// file gone.
DWORD finish(Replacement& slot) {
  if (!::CloseHandle(slot.handle)) {
    DWORD error = ::GetLastError();
    give_up(slot);
    return error;
  }
  if (!::MoveFileExW(slot.new_file, slot.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = ::GetLastError();
    give_up(slot);
    return error;
  }
  ::InterlockedExchange(&slot.active, 0);
  return 0;
}

}  // namespace

ErrorCode close_file(int handle) {
  if (InPlace* gathered = in_place_of(handle)) {
    DWORD error = put_in_place(handle_of(handle), gathered->bytes);
    release(*gathered);
    if (!::CloseHandle(handle_of(handle)) && error == 0) error = ::GetLastError();
    return error == 0 ? ErrorCode::none : transfer_error(error);
  }
  if (Replacement* slot = replacement_of(handle)) {
    DWORD error = finish(*slot);
    return error == 0 ? ErrorCode::none : transfer_error(error);
  }
  if (!::CloseHandle(handle_of(handle))) return transfer_error(::GetLastError());
  return ErrorCode::none;
}

void abandon_file(int handle) {
  if (InPlace* gathered = in_place_of(handle)) release(*gathered);
  Replacement* slot = replacement_of(handle);
  ::CloseHandle(handle_of(handle));
  if (slot) give_up(*slot);
}

void remove_unfinished_files() {
  for (Replacement& slot : replacements) {
    if (slot.active) ::DeleteFileW(slot.new_file);
  }
}

// Windows has no unnamed files: a new file has its name from the start.
void use_unnamed_files(bool) {}

std::string read_to_end(int handle) {
  std::string bytes;
  char block[4096];
  for (;;) {
    BlockResult read = read_block(handle, block, sizeof block);
    if (read.error != ErrorCode::none || read.count == 0) return bytes;
    bytes.append(block, read.count);
  }
}

HANDLE begin_replacement(const std::wstring& target) { return create_beside(target); }

DWORD end_replacement(HANDLE file) { return finish(*replacement_of(handle_number(file))); }

void abandon_replacement(HANDLE file) { abandon_file(handle_number(file)); }

}  // namespace platform
