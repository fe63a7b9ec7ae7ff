#include "platform/interrupt.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "platform/files.h"
#include "platform/signals_held_posix.h"
#include "platform/terminal.h"

namespace platform {
namespace {

volatile std::sig_atomic_t requested = 0;
bool installed = false;

void record_break(int) { requested = 1; }

// Signals whose default action ends the process: the terminal is given back
// and an unfinished file removed first.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};
constexpr int stopping_signal = SIGTSTP;
constexpr int continuing_signal = SIGCONT;

// Every handler holds back the others, so that one runs at a time, and
// SIGTTOU, so that it may give the terminal back from the background.
sigset_t all_handled() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTTOU);
  for (int signal : ending_signals) sigaddset(&set, signal);
  sigaddset(&set, stopping_signal);
  sigaddset(&set, continuing_signal);
  return set;
}

// Sets the handler in one call that also hands back the old action. What
// whoever started us ignores (nohup, a scheduler) is made ignored again at
// once: the signal is held back meanwhile, and one that came is dropped, as
// it would have been. Nothing is put back later: exec resets a caught
// signal to its default, and exit ends them all.
bool install(int signal, void (*handler)(int), sigset_t mask, bool keep_ignored) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = mask;
  // A step in progress goes on where the signal found it.
  action.sa_flags = SA_RESTART;
  struct sigaction previous {};
  if (::sigaction(signal, &action, &previous) != 0) return false;
  if (keep_ignored && previous.sa_handler == SIG_IGN) {
    ::sigaction(signal, &previous, nullptr);
    return false;
  }
  return true;
}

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
  installed = ::sigaction(SIGINT, &action, nullptr) == 0;
}

bool break_requested() { return requested != 0; }

namespace {

// Only async-signal-safe calls from here to the end of the handlers.
void take_default_and_raise(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(signal);
}

void end_by_signal(int signal) {
  give_terminal_back();
  remove_unfinished_files();
  // So the caller sees how the program ended (a shell reports 143 for SIGTERM).
  take_default_and_raise(signal);
}

void stop_by_signal(int signal) {
  int saved_errno = errno;
  give_terminal_back();
  take_default_and_raise(signal);
  // Continued, or never stopped: a process group without a shell to
  // continue it (orphaned) is not stopped by the terminal's stop signal.
  struct sigaction again {};
  again.sa_handler = stop_by_signal;
  again.sa_mask = all_handled();
  again.sa_flags = SA_RESTART;
  ::sigaction(signal, &again, nullptr);
  take_terminal_again();
  errno = saved_errno;
}

void continue_after_stop(int) { take_terminal_again(); }

// Started in the background of a terminal that stops background writers
// (stty tostop), the run would stop at its first console write and write
// no screen: its writes go through as they would to a file. A run in the
// foreground keeps the kernel's job control for its changes of modes.
void pass_writes_in_background() {
  pid_t group = ::tcgetpgrp(STDOUT_FILENO);
  if (group < 0 || group == ::getpgrp()) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGTTOU, &ignore, nullptr);
}

}  // namespace

void install_end_and_stop_handlers() {
  sigset_t mask = all_handled();
  // Held back while the handlers are set.
  SignalsHeld held(mask);
  for (int signal : ending_signals) install(signal, end_by_signal, mask, true);
  install(stopping_signal, stop_by_signal, mask, true);
  install(continuing_signal, continue_after_stop, mask, false);
  pass_writes_in_background();
}

}  // namespace platform
