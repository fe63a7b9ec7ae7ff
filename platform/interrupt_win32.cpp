#include "platform/interrupt.h"

#include <windows.h>

namespace platform {
namespace {

// Set on the console's own thread for the handler, read by the program's.
volatile LONG requested = 0;
bool installed = false;

// Ctrl+C and Ctrl+Break are break requests; closing the console, logging
// off and shutting down keep their usual end. A process started with
// Ctrl+C ignored (SetConsoleCtrlHandler(NULL, TRUE) in whoever started it)
// never gets the event, so it stays ignored.
BOOL WINAPI record_break(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::InterlockedExchange(&requested, 1);
  return TRUE;
}

}  // namespace

void install_break_handler() {
  if (installed) return;
  installed = ::SetConsoleCtrlHandler(record_break, TRUE) != 0;
}

void restore_break_handler() {
  if (!installed) return;
  ::SetConsoleCtrlHandler(record_break, FALSE);
  installed = false;
}

bool break_requested() { return ::InterlockedCompareExchange(&requested, 0, 0) != 0; }

}  // namespace platform
