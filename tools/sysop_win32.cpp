#include "tools/sysop_platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/utf16.h"

namespace sysop {

namespace {

std::wstring wide(std::string_view text) {
  std::wstring out;
  if (!platform::to_utf16(text, out)) throw std::runtime_error(std::string(text) + ": not UTF-8");
  return out;
}

// The system's own words for an error code.
std::string reason(DWORD error) {
  wchar_t* text = nullptr;
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) message.pop_back();
  return platform::to_utf8(message);
}

[[noreturn]] void fail(const std::string& path, DWORD error) { throw std::runtime_error(path + ": " + reason(error)); }

void write_all(HANDLE file, const std::string& path, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD wanted = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
    DWORD count = 0;
    if (!::WriteFile(file, bytes.data(), wanted, &count, nullptr)) fail(path, ::GetLastError());
    if (count == 0) fail(path, ERROR_DISK_FULL);
    bytes.remove_prefix(count);
  }
}

// One argument as the C library splits a command line: quoted when it holds
// a blank or a quote or is empty, a quote escaped, and the backslashes before
// a quote (or the closing one) doubled.
void append_quoted(std::wstring& line, const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::filesystem::path path_of(std::string_view name) { return std::filesystem::path(wide(name)); }
std::string name_of(const std::filesystem::path& path) { return platform::to_utf8(path.native()); }

std::vector<std::string> utf8_words(int count, wchar_t** words) {
  std::vector<std::string> utf8;
  for (int i = 1; i < count; ++i) utf8.push_back(platform::to_utf8(words[i]));
  return utf8;
}

std::string cp437_to_utf8(std::string_view bytes) {
  // MultiByteToWideChar treats a length of 0 as an error, so without this line empty text would
  // end in the exception below.
  if (bytes.empty()) return {};
  // The Windows call counts in int; this bound keeps the cast below from overflowing.
  if (bytes.size() > INT_MAX / 2) throw std::runtime_error("conversion from CP437 failed");
  // Without MB_USEGLYPHCHARS the control bytes, ESC included, stay controls.
  int size = static_cast<int>(bytes.size());
  // With no buffer the call only reports how many wide characters are needed; the second call
  // fills them in. The size is passed explicitly, so no terminating null is counted.
  int length = ::MultiByteToWideChar(437, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) throw std::runtime_error("Windows cannot convert from CP437");
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(437, 0, bytes.data(), size, text.data(), length);
  return platform::to_utf8(text);
}

std::optional<char> utf8_char_to_cp437(std::string_view character) {
  std::wstring text;
  if (character.empty() || !platform::to_utf16(character, text)) return std::nullopt;
  char out[8];
  BOOL defaulted = FALSE;
  // WC_NO_BEST_FIT_CHARS makes a character that has only a look-alike in the code page set
  // defaulted. Without it the look-alike would be returned as an exact match, which is the job of
  // cp437_closest_form.
  int length = ::WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), out,
                                     sizeof out, nullptr, &defaulted);
  if (length != 1 || defaulted) return std::nullopt;
  return out[0];
}

std::optional<std::string> cp437_closest_form(std::string_view character) {
  // Windows' best-fit table for the code page: dashes, quotes, accents...
  std::wstring text;
  if (character.empty() || !platform::to_utf16(character, text)) return std::nullopt;
  char out[16];
  BOOL defaulted = FALSE;
  int length =
      ::WideCharToMultiByte(437, 0, text.data(), static_cast<int>(text.size()), out, sizeof out, nullptr, &defaulted);
  // Here the flags are 0, so a look-alike does not set defaulted; only a character with no form at
  // all does. A plain "?" counts as no form as well.
  if (length <= 0 || defaulted || (length == 1 && out[0] == '?')) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(length));
}

std::string own_program() {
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
  return name_of(std::filesystem::path(name));
}

std::string own_directory() {
  std::string program = own_program();
  return program.empty() ? program : name_of(path_of(program).parent_path());
}

std::string found_on_path(const std::string& name) {
  const wchar_t* path = ::_wgetenv(L"PATH");
  std::wstring_view rest = path ? path : L"";
  while (!rest.empty()) {
    std::wstring_view directory = rest.substr(0, rest.find(L';'));
    rest.remove_prefix(std::min(rest.size(), directory.size() + 1));
    if (directory.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(directory) / path_of(name);
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return name_of(candidate);
  }
  return {};
}

// Links need a privilege on Windows: a copy, in the Command Prompt's words.
std::string bring_here_command(const std::string& program, bool) {
  // The copy command reads "/" as the start of a switch, so slashes become backslashes, and the
  // quotes hold a name with spaces together: C:/my board/x.exe gives copy "C:\my board\x.exe" .
  return "copy \"" + name_of(path_of(program).make_preferred()) + "\" .";
}

// Owners and write permissions are access lists on Windows, which this
// leaves to the system: owner and group stay 0 and nobody else is said to
// write.
FileFacts file_facts(const std::string& path) {
  FileFacts facts;
  std::wstring name;
  if (!platform::to_utf16(path, name)) return facts;
  std::wstring base = std::filesystem::path(name).stem().wstring();
  if (::CompareStringOrdinal(base.c_str(), -1, L"NUL", -1, TRUE) == CSTR_EQUAL) {
    facts.kind = FileKind::null_device;
    return facts;
  }
  HANDLE file = ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return facts;
  DWORD type = ::GetFileType(file);
  BY_HANDLE_FILE_INFORMATION information{};
  bool known = type == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &information);
  ::CloseHandle(file);
  if (type == FILE_TYPE_PIPE) facts.kind = FileKind::fifo;
  else if (type == FILE_TYPE_CHAR) facts.kind = FileKind::device;
  else if (!known) facts.kind = FileKind::other;
  else facts.kind = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::directory : FileKind::regular;
  return facts;
}

// Windows has no root, and no passwd or group files: the accounts of
// enable and disable (systemd's) are Linux's alone.
bool running_as_root() { return false; }
std::optional<Account> user_by_name(const std::string&, const std::string&) { return std::nullopt; }
std::optional<Account> user_by_id(const std::string&, std::uint32_t) { return std::nullopt; }
std::optional<Account> group_by_id(const std::string&, std::uint32_t) { return std::nullopt; }

// Windows runs the pair from the Task Scheduler, set up by hand.
std::string as_user(const Account&, const Account&, const std::function<std::string()>&) {
  throw std::runtime_error("no work as another user on Windows");
}

void make_directory_for(const std::string&, const Account&, const Account&) {
  throw std::runtime_error("no directory is given to another user on Windows");
}

int run_program(const std::vector<std::string>& words, std::string* output) {
  if (words.empty()) return -1;
  std::wstring line;
  for (const std::string& word : words) {
    if (!line.empty()) line += L' ';
    std::wstring text;
    if (!platform::to_utf16(word, text)) return -1;
    append_quoted(line, text);
  }
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  if (output) {
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return -1;
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    startup.hStdOutput = write_end;
  }
  PROCESS_INFORMATION started{};
  // The first word is looked for along PATH, as a shell would.
  bool ok = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
  if (output) {
    ::CloseHandle(write_end);
    char buffer[4096];
    DWORD count = 0;
    while (ok && ::ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) && count > 0) output->append(buffer, count);
    ::CloseHandle(read_end);
  }
  if (!ok) return -1;
  ::CloseHandle(started.hThread);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  bool exited = ::GetExitCodeProcess(started.hProcess, &status);
  ::CloseHandle(started.hProcess);
  return exited && status <= INT_MAX ? static_cast<int>(status) : -1;
}

void replace_file(const std::string& path, std::string_view bytes, const std::string&) {
  std::wstring target = wide(path);
  std::filesystem::path place(target);
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = (place.parent_path() / (L"." + place.filename().wstring() + L"." +
                                        std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt)))
                    .wstring();
    file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && (::GetLastError() != ERROR_FILE_EXISTS || attempt > 100)) {
      fail(path, ::GetLastError());
    }
  }
  try {
    write_all(file, path, bytes);
    if (!::FlushFileBuffers(file)) fail(path, ::GetLastError());
    HANDLE closing = file;
    file = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(closing)) fail(path, ::GetLastError());
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      fail(path, ::GetLastError());
    }
  } catch (...) {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    ::DeleteFileW(temporary.c_str());
    throw;
  }
}

void write_in_place(const std::string& path, std::string_view bytes) {
  HANDLE file = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(path, ::GetLastError());
  try {
    write_all(file, path, bytes);
  } catch (...) {
    ::CloseHandle(file);
    throw;
  }
  if (!::CloseHandle(file)) fail(path, ::GetLastError());
}

// Windows has no file size signal: a write past a limit fails with a reason.
void ignore_file_size_signal() {}

namespace {

struct ConsoleOutput {
  // Set from the moment the console's settings are saved until they are put back; mode and
  // code_page are worth restoring only in between.
  bool taken = false;
  DWORD mode = 0;
  UINT code_page = 0;
};
ConsoleOutput console_output;

void give_console_back() {
  if (!console_output.taken) return;
  // Exit handlers run before the C library's own final flush, so text still buffered has to go out
  // here, while the console still reads UTF-8.
  std::fflush(stdout);
  ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), console_output.mode);
  ::SetConsoleOutputCP(console_output.code_page);
  console_output.taken = false;
}

}  // namespace

void prepare_output() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // GetConsoleMode fails when output goes to a file or pipe, which then gets binary mode and
  // nothing more. Testing taken first keeps a second call from saving the changed mode over the
  // original one.
  if (console_output.taken || !::GetConsoleMode(output, &console_output.mode)) return;
  console_output.code_page = ::GetConsoleOutputCP();
  console_output.taken = true;
  std::atexit(give_console_back);
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleMode(output, console_output.mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace sysop
