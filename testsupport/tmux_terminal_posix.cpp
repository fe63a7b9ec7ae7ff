/*
 * Runs a command in a private tmux server and lets a test watch it from outside. The constructor
 * writes a shell script into the control directory, starts it in a detached session, and opens the
 * pane's terminal device. From then on screen, cursor and title come from tmux queries, while
 * modes and unread input are read on that device. Script and test meet through files in the
 * control directory, the pane title and tmux channels. The script goes through its stages once, so
 * the end of the command must come before the typed line.
 */
#include "testsupport/tmux_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testsupport/child_posix.h"
#include "testsupport/missing_tool.h"
#include "testsupport/test_process.h"

namespace testsupport {

namespace {

// Each name serves both as pane title and as tmux channel, so script and waits must use the same
// constant.
constexpr std::string_view ended_title = "sagelet-ended";
constexpr std::string_view typed_title = "sagelet-typed";

// tmux and the shell in it see the same settings on every machine.
const std::vector<std::string> tool_environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "TERM=xterm-256color", "HOME=/",
                                                   "LANG=C.UTF-8"};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

Terminal::Terminal(const Board& board, const std::string& command, const std::string& before, std::string_view shell) {
  expect_label("terminal", "tmux");
  if (::access(std::string(shell).c_str(), X_OK) != 0)
    throw MissingTool(std::string(shell) + " (Debian's " + std::string(shell.substr(shell.rfind('/') + 1)) + ")");
  write_file(control_ / "tmux.conf", "set -g status off\nset -g history-limit 100\n");
  std::string control = shell_quoted(control_.path());
  std::string script;
  // A handler that does nothing, not an ignored signal: an ignored SIGINT would be inherited by
  // the command, while a caught one goes back to its default there.
  script += "trap : INT\n";
  script += "cd " + shell_quoted(board.path()) + " || exit 1\n";
  script += "stty -g > " + control + "/stty.before\n";
  script += "stty -a > " + control + "/stty-all.before\n";
  script += before + "\n";
  script += command + "\n";
  // $? has to be taken directly after the command. The mv makes the status file appear complete or
  // not at all.
  script += "echo $? > " + control + "/status.part && mv " + control + "/status.part " + control + "/status\n";
  script += "stty -g > " + control + "/stty.after\n";
  // Each stage is told twice: by the title, which follows all the command
  // wrote on the screen, and on a tmux channel of its name, which wakes
  // the test's wait for it.
  std::string wake = shell_quoted(child::find_command("tmux", tool_environment)) + " -S " +
                     shell_quoted(control_ / "socket") + " wait-for -S ";
  script += "printf '\\033]2;%s\\033\\\\' " + std::string(ended_title) + "\n";
  // tmux remembers a signal sent before anyone waits, so a test that arrives late does not block.
  script += wake + std::string(ended_title) + "\n";
  // The empty IFS keeps leading and trailing spaces, and -r keeps backslashes, so the line is
  // recorded as typed.
  script += "IFS= read -r line\n";
  script += "printf '%s' \"$line\" > " + control + "/typed\n";
  script += "printf '\\033]2;%s\\033\\\\' " + std::string(typed_title) + "\n";
  script += wake + std::string(typed_title) + "\n";
  // exec keeps the shell's process id, so pane_pid_ stays valid, and the pane stays open to be
  // read.
  script += "exec sleep 3600\n";
  write_file(control_ / "run.sh", script);

  tmux({"-f", control_ / "tmux.conf", "new-session", "-d", "-x", "80", "-y", "25", "-s", "sagelet",
        std::string(shell) + (shell == bash ? " --norc --noprofile " : " ") + shell_quoted(control_ / "run.sh")});
  tty_path_ = query("#{pane_tty}");
  pane_pid_ = std::atoi(query("#{pane_pid}").c_str());
  // O_NOCTTY keeps the pane from becoming the test's controlling terminal; O_CLOEXEC keeps the
  // descriptor out of child processes.
  tty_ = ::open(tty_path_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty_ < 0) fail("cannot open the pane's terminal " + tty_path_);
}

Terminal::~Terminal() {
  run_command({"tmux", "-S", control_ / "socket", "kill-server"}, tool_environment);
  // A test may leave the pane ignoring SIGHUP, which kill-server sends.
  if (pane_pid_ > 0) ::kill(pane_pid_, SIGKILL);
  if (tty_ >= 0) ::close(tty_);
}

std::string Terminal::tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"tmux", "-S", control_ / "socket"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunResult result = run_command(argv, tool_environment);
  if (result.status != 0) throw std::runtime_error("tmux " + arguments.at(0) + " failed");
  return result.output;
}

std::string Terminal::query(std::string_view format) const {
  std::string answer = tmux({"display-message", "-p", "-t", "sagelet", std::string(format)});
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

std::string Terminal::title() const { return query("#{pane_title}"); }

// -e keeps the colour sequences and -N the trailing spaces, which a plain capture would lose.
Screen Terminal::screen() const { return parse_capture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "sagelet"})); }

Cursor Terminal::cursor() const {
  std::istringstream answer(query("#{cursor_x} #{cursor_y} #{cursor_flag}"));
  Cursor cursor;
  int flag = 0;
  answer >> cursor.column >> cursor.row >> flag;
  // tmux counts from 0, Cursor from 1: an answer of "0 24 1" becomes column 1, row 25, visible.
  ++cursor.column;
  ++cursor.row;
  cursor.visible = flag != 0;
  return cursor;
}

// With -l the text "Enter" arrives as five letters; press leaves it out, so there the same word is
// the key.
void Terminal::type(std::string_view text) const { tmux({"send-keys", "-t", "sagelet", "-l", std::string(text)}); }

void Terminal::press(std::string_view key) const { tmux({"send-keys", "-t", "sagelet", std::string(key)}); }

bool Terminal::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Tested before the clock, so the condition is tried at least once even with a deadline of
    // 0ms.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

bool Terminal::wait_for_text(int row, int column, std::string_view text) const {
  return wait_until([&] { return screen().shows(row, column, text); });
}

// The command's result is dropped: callers learn from the title whether the stage was really
// reached.
void Terminal::wait_for_channel(std::string_view channel) const {
  run_command({"tmux", "-S", control_ / "socket", "wait-for", std::string(channel)}, tool_environment);
}

std::optional<int> Terminal::wait_for_exit(std::chrono::milliseconds deadline) const {
  auto until = std::chrono::steady_clock::now() + deadline;
  wait_for_channel(ended_title);
  // The channel wait uses up part of the deadline: 3 of 20 seconds spent there leave 17 for the
  // title. An overrun is raised to 0ms, which still allows one look.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  // The title travels in the same output stream as the command's text, so once tmux reports it,
  // everything before it has been processed.
  if (!wait_until([&] { return query("#{pane_title}") == ended_title; }, std::max(left, 0ms))) return std::nullopt;
  std::optional<std::string> status = read_file(control_ / "status");
  if (!status) return std::nullopt;
  return std::atoi(status->c_str());
}

bool Terminal::wait_for_key_wait() const {
  return wait_until([&] {
    termios mode;
    // Both bits must be clear: with only ICANON off, Ctrl-C would still raise a signal.
    return ::tcgetattr(tty_, &mode) == 0 && (mode.c_lflag & (ISIG | ICANON)) == 0;
  });
}

bool Terminal::wait_for_unread_input(int count) const {
  return wait_until([&] {
    int unread = -1;
    // FIONREAD counts bytes, not keys: a key sent as a three-byte escape sequence counts as 3.
    return ::ioctl(tty_, FIONREAD, &unread) == 0 && unread == count;
  });
}

bool Terminal::answer_key_pause(std::string_view key) const {
  // On false no key has been sent.
  if (!wait_for_key_wait()) return false;
  press(key);
  return true;
}

bool Terminal::modes_restored() const {
  std::optional<std::string> before = read_file(control_ / "stty.before");
  std::optional<std::string> after = read_file(control_ / "stty.after");
  // An empty first record means stty gave nothing, and two empty records must not pass for
  // restored modes.
  return before && after && !before->empty() && *before == *after;
}

std::optional<std::string> Terminal::modes_found() const { return read_file(control_ / "stty.before"); }

std::optional<std::string> Terminal::all_modes_found() const { return read_file(control_ / "stty-all.before"); }

std::string Terminal::all_modes_now() const {
  return run_command({"stty", "-a", "-F", tty_path_}, tool_environment).output;
}

// The script reads a single line, so this works once per Terminal, after the command has ended.
// The record is written before the title changes, so it is complete when read here.
std::optional<std::string> Terminal::type_line_after_end(std::string_view text) const {
  type(text);
  press("Enter");
  wait_for_channel(typed_title);
  if (!wait_until([&] { return query("#{pane_title}") == typed_title; })) return std::nullopt;
  return read_file(control_ / "typed");
}

}  // namespace testsupport
