#include "platform/command_start.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/utf16.h"

namespace platform {

std::vector<std::string> utf8_words(int count, wchar_t** words) {
  std::vector<std::string> utf8;
  for (int i = 1; i < count; ++i) utf8.push_back(to_utf8(words[i]));
  return utf8;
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

}  // namespace platform
