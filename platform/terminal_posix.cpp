#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "platform/signals_held_posix.h"

namespace platform {
namespace {

// The modes found at start, to give back at every end.
termios saved_mode;
volatile std::sig_atomic_t mode_saved = 0;
// The modes the program last set, to take again after a stop: written into
// the slot not in use, then made the one in use, so that a signal handler
// never reads one half written.
termios program_modes[2];
volatile std::sig_atomic_t program_mode_slot = 0;
// The program hid the cursor and set colours of its own.
volatile std::sig_atomic_t drawn = 0;
// A stop gave the terminal back, and it has not been taken again yet.
volatile std::sig_atomic_t given_back = 0;

constexpr char show_cursor_and_reset_colours[] = "\x1b[0m\x1b[?25h";
constexpr char hide_cursor[] = "\x1b[?25l";

// Waits up to timeout_ms for input; true when a byte can be read.
bool input_ready(int timeout_ms) {
  pollfd entry{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&entry, 1, timeout_ms);
    if (ready >= 0) return ready > 0 && (entry.revents & POLLIN);
    if (errno != EINTR) return false;
  }
}

bool read_byte(unsigned char& byte) {
  for (;;) {
    ssize_t count = ::read(STDIN_FILENO, &byte, 1);
    if (count == 1) return true;
    if (count == 0 || errno != EINTR) return false;
  }
}

void set_mode(const termios& mode) {
  while (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

// The program's own modes from now on.
void set_program_mode(const termios& mode) {
  int next = 1 - program_mode_slot;
  program_modes[next] = mode;
  program_mode_slot = next;
  set_mode(mode);
}

// A process continued in the background leaves the terminal to the one in
// the foreground.
bool in_foreground(int fd) {
  pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

// The stop, held back while the run asks whether it is in the foreground
// and then changes the terminal, so that no stop comes in between: continued
// in the background, the change would stop the run for good (SIGTTOU).
sigset_t the_stop() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  return stop;
}

// The program's modes, only while the run is in the foreground; false when
// it is not.
bool set_program_mode_in_foreground(const termios& mode) {
  SignalsHeld held(the_stop());
  if (!in_foreground(STDIN_FILENO)) return false;
  set_program_mode(mode);
  return true;
}

void write_safely(const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t count = ::write(STDOUT_FILENO, bytes, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
}

}  // namespace

// Started in the background (cmd &), the process would be stopped by the
// terminal (SIGTTOU, SIGTTIN) at its first change of modes, flush or read:
// there it leaves the terminal to the foreground and runs as with none.
bool input_is_terminal() { return ::isatty(STDIN_FILENO) == 1 && in_foreground(STDIN_FILENO); }
bool output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

// A write that fails means the console has gone; there is nothing to tell it.
void write_output(const char* bytes, std::size_t size) { write_safely(bytes, size); }

void enter_program_input_mode() {
  if (mode_saved || !input_is_terminal()) return;
  if (::tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  termios mode = saved_mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
  mode.c_lflag |= ISIG;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  program_modes[program_mode_slot] = mode;
  mode_saved = 1;
  set_mode(mode);
}

void restore_input_mode() {
  if (!mode_saved) return;
  mode_saved = 0;
  // Continued in the background after a stop, the process gave them back
  // at the stop; setting them now would stop it again.
  if (in_foreground(STDIN_FILENO)) set_mode(saved_mode);
}

void set_terminal_drawn(bool program_drew) { drawn = program_drew ? 1 : 0; }

// The shell may have taken the terminal already when a stop's handler runs
// (it saw the stop first): the modes are given back all the same, which the
// handlers' holding back SIGTTOU allows.
void give_terminal_back() {
  if (given_back) return;
  int saved_errno = errno;
  if (mode_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
  if (drawn) write_safely(show_cursor_and_reset_colours, sizeof show_cursor_and_reset_colours - 1);
  given_back = 1;
  errno = saved_errno;
}

void take_terminal_again() {
  if (!given_back || !in_foreground(mode_saved ? STDIN_FILENO : STDOUT_FILENO)) return;
  int saved_errno = errno;
  if (mode_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &program_modes[program_mode_slot]);
  if (drawn) write_safely(hide_cursor, sizeof hide_cursor - 1);
  given_back = 0;
  errno = saved_errno;
}

bool query_cursor_position(int& row, int& column) {
  static const char request[] = "\x1b[6n";
  write_output(request, sizeof request - 1);
  // The answer is ESC [ row ; column R; anything else typed meanwhile is
  // typed ahead and goes the way of all typed-ahead keys.
  enum { want_escape, want_bracket, in_row, in_column } state = want_escape;
  int numbers[2] = {0, 0};
  for (int bytes = 0; bytes < 64 && input_ready(200); ++bytes) {
    unsigned char byte;
    if (!read_byte(byte)) return false;
    if (byte == 0x1b) {
      state = want_bracket;
      numbers[0] = numbers[1] = 0;
    } else if (state == want_bracket) {
      state = byte == '[' ? in_row : want_escape;
    } else if (state == in_row || state == in_column) {
      int& number = numbers[state == in_row ? 0 : 1];
      if (byte >= '0' && byte <= '9' && number < 10000) {
        number = number * 10 + (byte - '0');
      } else if (byte == ';' && state == in_row) {
        state = in_column;
      } else if (byte == 'R' && state == in_column && numbers[0] > 0 && numbers[1] > 0) {
        row = numbers[0];
        column = numbers[1];
        return true;
      } else {
        state = want_escape;
      }
    }
  }
  return false;
}

void discard_typed_ahead() {
  SignalsHeld held(the_stop());
  if (input_is_terminal()) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void pause_briefly() {
  timespec pause{0, 100'000'000};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

void wait_for_key() {
  // Continued in the background during the wait, the run must not stop for
  // the terminal: with SIGTTIN ignored the kernel refuses the read (EIO)
  // instead, which ends the pause as a key would.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous {};
  bool ignoring = ::sigaction(SIGTTIN, &ignore, &previous) == 0;
  // Each change of modes asks for the foreground first: stopped at any
  // moment before (in the brief pause, say) and continued in the
  // background, the pause ends as at a key.
  termios mode;
  bool have_mode = ::tcgetattr(STDIN_FILENO, &mode) == 0;
  bool in_front = true;
  if (have_mode) {
    termios raw = mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    in_front = set_program_mode_in_foreground(raw);
  }
  unsigned char byte;
  if (in_front && read_byte(byte)) {
    // The rest of a key's sequence arrives at once; take it with the key.
    while (input_ready(30) && read_byte(byte)) {
    }
  }
  // In the background the stop gave the modes back already.
  if (have_mode && in_front) set_program_mode_in_foreground(mode);
  if (ignoring) ::sigaction(SIGTTIN, &previous, nullptr);
}

}  // namespace platform
