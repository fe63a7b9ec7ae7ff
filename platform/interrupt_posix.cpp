#include "platform/interrupt.h"

#include <csignal>

namespace platform {
namespace {

volatile std::sig_atomic_t requested = 0;
struct sigaction saved_action;
bool installed = false;

void record_break(int) { requested = 1; }

}  // namespace

void install_break_handler() {
  if (installed) return;
  struct sigaction current;
  if (::sigaction(SIGINT, nullptr, &current) != 0) return;
  // A program started with the interrupt ignored (in the background, from
  // a scheduler) keeps it ignored.
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = record_break;
  sigemptyset(&action.sa_mask);
  // A step in progress is never cut short: interrupted calls resume.
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGINT, &action, &saved_action) == 0) installed = true;
}

void restore_break_handler() {
  if (!installed) return;
  ::sigaction(SIGINT, &saved_action, nullptr);
  installed = false;
}

bool break_requested() { return requested != 0; }

}  // namespace platform
