// A real terminal for the programs: tmux, 80 by 25, whose screen, cursor,
// modes and unread input the test reads back. POSIX: tmux_terminal_posix.cpp;
// a machine without tmux makes it throw MissingTool.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/board.h"
#include "testsupport/screen.h"
#include "testsupport/test_files.h"

namespace testsupport {

using namespace std::chrono_literals;

// The shells a pane may run its script under.
inline constexpr std::string_view bash = "/bin/bash";
// dash puts nothing back on the terminal after a program, so a pane under it
// shows what the program left.
inline constexpr std::string_view dash = "/bin/dash";

// tmux on a socket of its own, one pane of 80 by 25 with no status line,
// running a script under the shell that survives Ctrl-C: it runs `before`,
// then the command; records the exit status and the terminal modes before
// and after; then reads one line typed at the terminal.
class Terminal {
 public:
  Terminal(const Board& board, const std::string& command, const std::string& before = "",
           std::string_view shell = bash);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Reads what the pane shows, and where its cursor stands.
  Screen screen() const;
  Cursor cursor() const;
  // Reads the pane's title, as the programs' output may have set it.
  std::string title() const;

  // Types literal text, and presses tmux key names ("C-c", "Enter").
  void type(std::string_view text) const;
  void press(std::string_view key) const;

  // Polls the condition until it holds or the deadline passes; whether it
  // held. wait_for_text waits so for the text at the row and column.
  static bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 20s);
  bool wait_for_text(int row, int column, std::string_view text) const;

  // Waits until the command has ended and all it wrote is on the screen;
  // its exit status, or nullopt at the deadline.
  std::optional<int> wait_for_exit(std::chrono::milliseconds deadline = 20s) const;

  // Waits until the program waits for a single key with the interrupt key
  // off: the key wait of the key pause, after its typed-ahead keys are gone.
  bool wait_for_key_wait() const;
  // Waits until the terminal has taken in the keys sent so far and holds
  // `count` of them unread: a Ctrl-C sent before them has become a break
  // request by then.
  bool wait_for_unread_input(int count) const;
  // The key pause: waits for its key wait, then presses the key (a tmux
  // key name).
  bool answer_key_pause(std::string_view key = "k") const;

  // After the end: whether the terminal modes are those found before the
  // command.
  bool modes_restored() const;
  // Gives the modes found before the command, as `stty -g` gives them.
  std::optional<std::string> modes_found() const;
  // Gives all modes, as `stty -a` reads them: those found before the command,
  // and those the pane's terminal has now, read from outside the pane.
  std::optional<std::string> all_modes_found() const;
  std::string all_modes_now() const;
  // After the end: types a line as a person would and returns what the
  // shell read; the screen then shows it where the cursor stood.
  std::optional<std::string> type_line_after_end(std::string_view text) const;

 private:
  std::string tmux(const std::vector<std::string>& arguments) const;
  std::string query(std::string_view format) const;
  // Waits until the pane's script has signalled the tmux channel, or
  // tmux is given up on (20 seconds).
  void wait_for_channel(std::string_view channel) const;

  TempDir control_;  // socket, configuration, script, records
  std::string tty_path_;
  int tty_ = -1;      // the pane's terminal, to watch its modes and input
  int pane_pid_ = 0;  // the pane's shell, then its closing sleep
};

}  // namespace testsupport
