#include "platform/terminal.h"

#include <windows.h>

namespace platform {
namespace {

// Code page 437 is what the screens and texts are written in.
constexpr UINT pc_code_page = 437;

struct SavedConsole {
  bool input = false;
  DWORD input_mode = 0;
  bool output = false;
  DWORD output_mode = 0;
  UINT input_code_page = 0;
  UINT output_code_page = 0;
  bool sequences = false;  // the console reads terminal sequences
};

SavedConsole saved;
bool console_taken = false;
volatile LONG drawn = 0;

HANDLE input_handle() { return ::GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output_handle() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool input_is_terminal() { return is_console(input_handle()); }
// A console that cannot read terminal sequences (before Windows 10 version
// 1511) gets the plain text a file would, not sequences shown as text.
bool output_is_terminal() { return is_console(output_handle()) && (!console_taken || saved.sequences); }

void write_output(const char* bytes, std::size_t size) {
  HANDLE output = output_handle();
  while (size > 0) {
    DWORD wanted = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    DWORD count = 0;
    if (!::WriteFile(output, bytes, wanted, &count, nullptr) || count == 0) return;  // the console has gone
    bytes += count;
    size -= count;
  }
}

void enter_program_input_mode() {
  if (console_taken) return;
  console_taken = true;
  HANDLE input = input_handle();
  if (::GetConsoleMode(input, &saved.input_mode)) {
    saved.input = true;
    saved.input_code_page = ::GetConsoleCP();
    // No echo and no line editing; Ctrl+C stays a break request.
    DWORD mode = saved.input_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT);
    ::SetConsoleMode(input, mode | ENABLE_PROCESSED_INPUT);
    ::SetConsoleCP(pc_code_page);
  }
  HANDLE output = output_handle();
  if (::GetConsoleMode(output, &saved.output_mode)) {
    saved.output = true;
    saved.output_code_page = ::GetConsoleOutputCP();
    // The console reads the programs' escape sequences as a terminal does,
    // wrapping after column 80 only when the next character comes (where
    // the console knows that mode).
    DWORD mode = saved.output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    saved.sequences = ::SetConsoleMode(output, mode | DISABLE_NEWLINE_AUTO_RETURN) || ::SetConsoleMode(output, mode);
    ::SetConsoleOutputCP(pc_code_page);
  }
}

void restore_input_mode() {
  if (!console_taken) return;
  if (saved.input) {
    ::SetConsoleMode(input_handle(), saved.input_mode);
    ::SetConsoleCP(saved.input_code_page);
  }
  if (saved.output) {
    ::SetConsoleMode(output_handle(), saved.output_mode);
    ::SetConsoleOutputCP(saved.output_code_page);
  }
  saved = SavedConsole{};
  console_taken = false;
}

void set_terminal_drawn(bool program_drew) { ::InterlockedExchange(&drawn, program_drew ? 1 : 0); }

// From the console's own thread, while the program's may be writing: the
// modes and code pages go back, and the cursor and colours where we drew.
void give_terminal_back() {
  if (::InterlockedCompareExchange(&drawn, 0, 0) && saved.sequences) {
    static const char undo[] = "\x1b[0m\x1b[?25h";
    DWORD count;
    ::WriteFile(output_handle(), undo, sizeof undo - 1, &count, nullptr);
  }
  restore_input_mode();
}

// Windows stops no console program from outside, so nothing is taken again.
void take_terminal_again() {}

bool query_cursor_position(int& row, int& column) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(output_handle(), &info)) return false;
  // Counted from the top left of the window, as the terminal sequences do.
  row = info.dwCursorPosition.Y - info.srWindow.Top + 1;
  column = info.dwCursorPosition.X - info.srWindow.Left + 1;
  return row >= 1 && column >= 1;
}

void discard_typed_ahead() {
  if (input_is_terminal()) ::FlushConsoleInputBuffer(input_handle());
}

void pause_briefly() { ::Sleep(100); }

void wait_for_key() {
  HANDLE input = input_handle();
  DWORD mode;
  bool have_mode = ::GetConsoleMode(input, &mode) != 0;
  // Ctrl+C comes as a key here, not as a break.
  if (have_mode)
    ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &count)) break;
    if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  if (have_mode) ::SetConsoleMode(input, mode);
}

}  // namespace platform
