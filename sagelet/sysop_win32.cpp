#include "sagelet/sysop_platform.h"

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

}  // namespace

std::filesystem::path path_of(std::string_view name) { return std::filesystem::path(wide(name)); }
std::string name_of(const std::filesystem::path& path) { return platform::to_utf8(path.native()); }

std::vector<std::string> utf8_words(int count, wchar_t** words) {
  std::vector<std::string> utf8;
  for (int i = 1; i < count; ++i) utf8.push_back(platform::to_utf8(words[i]));
  return utf8;
}

std::string cp437_to_utf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() > INT_MAX / 2) throw std::runtime_error("conversion from CP437 failed");
  // Without MB_USEGLYPHCHARS the control bytes, ESC included, stay controls.
  int size = static_cast<int>(bytes.size());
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
  if (length <= 0 || defaulted || (length == 1 && out[0] == '?')) return std::nullopt;
  return std::string(out, static_cast<std::size_t>(length));
}

// Links need a privilege on Windows: a copy, in the Command Prompt's words.
std::string bring_here_command(const std::string& program, bool) {
  return "copy \"" + name_of(path_of(program).make_preferred()) + "\" .";
}

// Windows has no file size signal: a write past a limit fails with a reason.
void ignore_file_size_signal() {}

namespace {

struct ConsoleOutput {
  bool taken = false;
  DWORD mode = 0;
  UINT code_page = 0;
};
ConsoleOutput console_output;

void give_console_back() {
  if (!console_output.taken) return;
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
  if (console_output.taken || !::GetConsoleMode(output, &console_output.mode)) return;
  console_output.code_page = ::GetConsoleOutputCP();
  console_output.taken = true;
  // The C library writes a console unbuffered, a byte to each WriteFile,
  // which splits a UTF-8 character: it goes out whole, in whole buffers.
  std::setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
  std::atexit(give_console_back);
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleMode(output, console_output.mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace sysop
