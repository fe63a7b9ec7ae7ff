/*
 * Finds programs and runs them on Windows. Paths and words arrive as UTF-8, become UTF-16 for the
 * system calls, and paths found go back as UTF-8. A run joins its words into one quoted command
 * line, starts the process, drains its output if wanted, and only then waits for its exit status.
 */
#include "platform/children.h"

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

std::optional<std::string> found_on_path(const std::string& name, bool absolute_only) {
  std::wstring wide_name;
  if (!to_utf16(name, wide_name)) return std::nullopt;
  const wchar_t* path = ::_wgetenv(L"PATH");
  std::wstring_view rest = path ? path : L"";
  while (!rest.empty()) {
    std::wstring_view directory = rest.substr(0, rest.find(L';'));
    // The last entry has no semicolon after it, so the cut is capped: for "C:\a;D:\b" it takes 5
    // characters, then 4 rather than 5.
    rest.remove_prefix(std::min(rest.size(), directory.size() + 1));
    if (directory.empty()) continue;
    if (absolute_only && !std::filesystem::path(directory).is_absolute()) continue;
    std::filesystem::path candidate = std::filesystem::path(directory) / wide_name;
    // With an error code passed in, an entry that cannot be examined counts as no match instead of
    // throwing, and the search goes on.
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return to_utf8(candidate.native());
  }
  return std::nullopt;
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
    // One backslash before a quote becomes three and then the quote; before any other character
    // the run stays as it was.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // In "C:\my dir\" the last backslash is doubled, or it would escape the closing quote.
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
  // When the buffer is too small the call returns the size it needs, which is not below MAX_PATH,
  // so the fallback is used.
  std::string directory =
      length > 0 && length < MAX_PATH ? to_utf8(std::wstring_view(folder, length)) : "C:\\Windows\\System32";
  return directory + "\\" + name;
}

// Gives no value for an empty list, a failed conversion, pipe or start, or an unusable status.
// Output is appended, and stays there even when the status is refused.
std::optional<int> run_and_wait(const std::vector<std::string>& words, std::string* output,
                                const std::string& directory) {
  if (words.empty()) return std::nullopt;
  std::wstring start_in;
  if (!directory.empty() && !to_utf16(directory, start_in)) return std::nullopt;
  std::wstring line;
  for (const std::string& word : words) {
    if (!line.empty()) line += L' ';
    std::wstring text;
    if (!to_utf16(word, text)) return std::nullopt;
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
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return std::nullopt;
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    startup.hStdOutput = write_end;
  }
  PROCESS_INFORMATION started{};
  // The first word is looked for along PATH, as a shell would.
  bool ok = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             start_in.empty() ? nullptr : start_in.c_str(), &startup, &started);
  // This process's write end must go first, or the read would never reach its end. Reading comes
  // before the wait because a child blocked on a full pipe would never exit.
  if (output) {
    ::CloseHandle(write_end);
    // The layer's handles are kernel handles as numbers (files_win32.cpp).
    if (ok) *output += read_to_end(static_cast<int>(reinterpret_cast<std::intptr_t>(read_end)));
    ::CloseHandle(read_end);
  }
  if (!ok) return std::nullopt;
  ::CloseHandle(started.hThread);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  bool exited = ::GetExitCodeProcess(started.hProcess, &status);
  ::CloseHandle(started.hProcess);
  // A crash status such as 0xC0000005 does not fit an int.
  if (!exited || status > INT_MAX) return std::nullopt;
  return static_cast<int>(status);
}

}  // namespace platform
