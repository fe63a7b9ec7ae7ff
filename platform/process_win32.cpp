#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/utf16.h"

namespace platform {
namespace {

// What follows the program's own name on the command line, exactly as it
// came: handed on unchanged, the next program's C library splits it into the
// very arguments ours did.
std::wstring argument_text() {
  const wchar_t* line = ::GetCommandLineW();
  // The C library's rule for the program name: quotes only group, nothing
  // escapes, and it ends at the first blank outside quotes.
  bool quoted = false;
  for (; *line != L'\0'; ++line) {
    if (*line == L'"')
      quoted = !quoted;
    else if (!quoted && (*line == L' ' || *line == L'\t'))
      break;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

// The program name goes first, quoted by the same rule; Windows allows no
// quote inside a file name.
std::wstring command_line(const std::wstring& program) {
  std::wstring line = L"\"" + program + L"\"";
  std::wstring arguments = argument_text();
  if (!arguments.empty()) line += L" " + arguments;
  return line;
}

// The job that ties the next program to this one: when this process ends,
// however it ends, the job's last handle closes and the program with it.
HANDLE tying_job() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Ctrl+C and Ctrl+Break reach the next program, on the same console; this
// one only waits for it.
BOOL WINAPI ignore_break(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

ReplaceFailure start_failure(DWORD error) {
  switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
      return ReplaceFailure::out_of_memory;
    case ERROR_ARENA_TRASHED:
    case ERROR_INVALID_BLOCK:
      return ReplaceFailure::memory_damaged;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_BAD_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_EXE_MARKED_INVALID:
    case ERROR_EXE_CANNOT_MODIFY_SIGNED_BINARY:
      return ReplaceFailure::bad_format;
    case ERROR_BAD_ENVIRONMENT:
    case ERROR_ENVVAR_NOT_FOUND:
    case ERROR_FILENAME_EXCED_RANGE:  // the command line is too long
      return ReplaceFailure::bad_environment;
    default:
      return ReplaceFailure::other;
  }
}

// Standard handles the next program must get; a redirected one must be
// inheritable for that.
void pass_on(DWORD which, HANDLE& slot) {
  slot = ::GetStdHandle(which);
  if (slot != nullptr && slot != INVALID_HANDLE_VALUE)
    ::SetHandleInformation(slot, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

}  // namespace

bool current_directory(std::string& directory) {
  DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return false;
  std::wstring wide(length, L'\0');
  DWORD got = ::GetCurrentDirectoryW(length, wide.data());
  if (got == 0 || got >= length) return false;
  wide.resize(got);
  directory = to_utf8(wide);
  return !directory.empty();
}

bool may_execute(const std::string& path) {
  std::wstring name;
  if (!to_utf16(path, name)) return false;
  DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The arguments are read again from the command line itself: main's are
// in the ANSI code page, which may not hold them.
void keep_arguments(int, char**) {}

ReplaceFailure replace_process(const std::string& path) {
  std::wstring program;
  if (!to_utf16(path, program)) return ReplaceFailure::other;
  std::wstring line = command_line(program);
  // The longest command line CreateProcess takes, with its NUL.
  if (line.size() >= 32767) return ReplaceFailure::bad_environment;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  pass_on(STD_INPUT_HANDLE, startup.hStdInput);
  pass_on(STD_OUTPUT_HANDLE, startup.hStdOutput);
  pass_on(STD_ERROR_HANDLE, startup.hStdError);
  // From here on a Ctrl+C must not end us alone, leaving the program
  // suspended or untied.
  ::SetConsoleCtrlHandler(ignore_break, TRUE);
  HANDLE job = tying_job();
  PROCESS_INFORMATION started{};
  // The same environment and directory (nullptr: ours), suspended until it
  // is in the job.
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &started)) {
    DWORD error = ::GetLastError();
    if (job != nullptr) ::CloseHandle(job);
    ::SetConsoleCtrlHandler(ignore_break, FALSE);
    return start_failure(error);
  }
  // Without the job (one we are in may forbid it), the program still runs.
  if (job != nullptr && !::AssignProcessToJobObject(job, started.hProcess)) ::CloseHandle(job);
  ::ResumeThread(started.hThread);
  ::CloseHandle(started.hThread);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  if (!::GetExitCodeProcess(started.hProcess, &status)) status = 255;
  ::ExitProcess(status);
}

void exit_process(int status) { std::exit(status); }

}  // namespace platform

namespace platform {

ErrorCode read_program_header(const std::string& path, char* header, std::size_t size, FileIdentity* identity) {
  std::wstring name;
  if (!to_utf16(path, name)) return ErrorCode::file_not_found;
  HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED) return ErrorCode::path_file_access_error;
    if (error == ERROR_TOO_MANY_OPEN_FILES) return ErrorCode::too_many_files;
    if (error == ERROR_FILENAME_EXCED_RANGE) return ErrorCode::bad_file_name;
    return ErrorCode::file_not_found;
  }
  std::size_t got = 0;
  while (got < size) {
    DWORD count = 0;
    if (!::ReadFile(file, header + got, static_cast<DWORD>(size - got), &count, nullptr) || count == 0) break;
    got += count;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (identity && ::GetFileInformationByHandle(file, &information)) {
    *identity = {information.dwVolumeSerialNumber,
                 (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow, true};
  }
  ::CloseHandle(file);
  return got == size ? ErrorCode::none : ErrorCode::file_not_found;
}

}  // namespace platform

namespace platform {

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
  return to_utf8(name);
}

std::string own_directory() {
  std::wstring program;
  if (!to_utf16(own_program(), program) || program.empty()) return {};
  return to_utf8(std::filesystem::path(program).parent_path().native());
}

std::string found_on_path(const std::string& name, bool absolute_only) {
  std::wstring wide_name;
  if (!to_utf16(name, wide_name)) return {};
  const wchar_t* path = ::_wgetenv(L"PATH");
  std::wstring_view rest = path ? path : L"";
  while (!rest.empty()) {
    std::wstring_view directory = rest.substr(0, rest.find(L';'));
    rest.remove_prefix(std::min(rest.size(), directory.size() + 1));
    if (directory.empty()) continue;
    if (absolute_only && !std::filesystem::path(directory).is_absolute()) continue;
    std::filesystem::path candidate = std::filesystem::path(directory) / wide_name;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return to_utf8(candidate.native());
  }
  return {};
}

namespace {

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

bool running_elevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  bool elevated =
      ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
  ::CloseHandle(token);
  return elevated;
}

std::string system_program(const std::string& name) {
  wchar_t folder[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  std::string directory =
      length > 0 && length < MAX_PATH ? to_utf8(std::wstring_view(folder, length)) : "C:\\Windows\\System32";
  return directory + "\\" + name;
}

int run_and_wait(const std::vector<std::string>& words, std::string* output, const std::string& directory) {
  if (words.empty()) return -1;
  std::wstring start_in;
  if (!directory.empty() && !to_utf16(directory, start_in)) return -1;
  std::wstring line;
  for (const std::string& word : words) {
    if (!line.empty()) line += L' ';
    std::wstring text;
    if (!to_utf16(word, text)) return -1;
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
  bool ok = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             start_in.empty() ? nullptr : start_in.c_str(), &startup, &started);
  if (output) {
    ::CloseHandle(write_end);
    // The layer's handles are kernel handles as numbers (files_win32.cpp).
    if (ok) *output += read_to_end(static_cast<int>(reinterpret_cast<std::intptr_t>(read_end)));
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

}  // namespace platform
