#include "platform/interrupt.h"

#include <windows.h>

#include "platform/files.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// Set on the console's own thread for the handler, read by the program's.
volatile LONG requested = 0;
bool installed = false;
bool end_handler_installed = false;

// Ctrl+C and Ctrl+Break are break requests; closing the console, logging
// off and shutting down keep their usual end. A process started with
// Ctrl+C ignored (SetConsoleCtrlHandler(NULL, TRUE) in whoever started it)
// never gets the event, so it stays ignored.
BOOL WINAPI record_break(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ::InterlockedExchange(&requested, 1);
  return TRUE;
}

// Closing the console window, logging off and shutting down end the
// process as ever (Windows' own handler, after this one), but first the
// console gets its modes back and no half-written screen stays beside the
// old one. Windows has no stop and continue for a console program.
BOOL WINAPI give_back_at_end(DWORD event) {
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    remove_unfinished_files();
    give_terminal_back();
  }
  return FALSE;
}

// Adds a handler of console events, once.
void set_handler(PHANDLER_ROUTINE handler, bool& added, bool add) {
  if (added == add) return;
  if (::SetConsoleCtrlHandler(handler, add ? TRUE : FALSE)) added = add;
}

}  // namespace

// A process's handlers end with it; the next program of a hand-off is a
// process of its own.
void install_end_and_stop_handlers() { set_handler(give_back_at_end, end_handler_installed, true); }
void install_break_handler() { set_handler(record_break, installed, true); }

bool break_requested() { return ::InterlockedCompareExchange(&requested, 0, 0) != 0; }

}  // namespace platform
