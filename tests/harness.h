// Running the programs as a sysop does: in a board directory of their own,
// with the clock frozen, either with standard output redirected to a file or
// on a real terminal (tmux, 80 by 25) whose rows, colours and cursor can be
// read back.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

using namespace std::chrono_literals;

// 00:06 on a winter day: the worked example, tip 1.
inline constexpr std::string_view worked_example_time = "2026-12-22 00:06:00";

// ---------------------------------------------------------------- files

std::optional<std::string> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes, bool executable = false);

// Each line followed by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

// A directory of its own, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / std::string(name); }

 private:
  std::filesystem::path path_;
};

// ---------------------------------------------------------------- a board

struct BoardFiles {
  std::string bbs_name = "Harbour Lights BBS";
  std::string plain_screen_path = "plain.asc";
  std::string ansi_screen_path = "ansi.ans";
};

// sagelet.cfg of four CR LF lines.
std::string config_bytes(const BoardFiles& files = {});
// 36 tip lines of the tips file, each distinct; some shorter and some longer
// than 76 bytes, one of 76 exactly, one holding bytes above 127.
const std::vector<std::string>& sample_tip_texts();
std::string sample_tips_bytes();

// The built programs, by file name ("SGLT10-1.EXE").
std::filesystem::path built_program(std::string_view name);
inline constexpr std::string_view plain_program = "SGLT10-1.EXE";
inline constexpr std::string_view ansi_program = "SGLT10-2.EXE";

// A temporary board directory: sagelet.cfg, sagelet.dat and copies of both
// programs. Tests change it as they need before a run.
class Board {
 public:
  // The sample board.
  Board();
  // The given files; nullopt leaves a file out.
  Board(std::optional<std::string> config, std::optional<std::string> tips, bool with_programs = true);

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }
  std::optional<std::string> read(std::string_view name) const { return read_file(dir_ / name); }
  bool exists(std::string_view name) const;
  void write(std::string_view name, std::string_view bytes, bool executable = false) const;
  void remove(std::string_view name) const;
  void make_fifo(std::string_view name) const;

 private:
  TempDir dir_;
};

// ---------------------------------------------------------------- runs

struct RunOptions {
  std::string frozen_time{worked_example_time};
  std::vector<std::string> arguments;    // after the program name
  std::vector<std::string> environment;  // "NAME=value", added to the clock's
};

// The environment of every run: TZ=UTC and libfaketime preloaded with the
// clock standing still at the given time.
std::vector<std::string> frozen_clock_environment(std::string_view time);
// A NUL-separated environment without the variable that libfaketime adds
// to the process it is loaded into (FAKETIME_SHARED).
std::string without_faketime_state(std::string_view environment);

// libfaketime gives each process it starts shared memory of its own and
// removes it at exit; a process that replaced itself by another program
// leaves it behind, to be removed by whoever waited for it.
void remove_faketime_state(int pid);

struct RunResult {
  int status = -1;     // exit status, or -1 when the program did not exit
  std::string output;  // all it wrote to standard output
  std::string errors;  // and to standard error (a sanitizer's report)
};

// Runs the program in the board directory with standard input from
// /dev/null and standard output to a file.
RunResult run_redirected(const Board& board, std::string_view program, const RunOptions& options = {});

// The shell command that runs the program as run_redirected does, for a
// terminal or a shell of the test's own; output_file redirects standard
// output when not empty. It removes what libfaketime leaves behind.
std::string program_command(std::string_view program, const RunOptions& options = {},
                            std::string_view output_file = {});

// ---------------------------------------------------------------- screens

// One character cell as the terminal shows it. Colours are the terminal's
// numbers: -1 default, 0 to 7 for SGR 30-37 / 40-47, 8 to 15 for 90-97 /
// 100-107, 16 and above from 256-colour sequences. shown_foreground and
// shown_background give them as PC colours.
struct Cell {
  std::string glyph = " ";  // UTF-8
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
};

inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;

// The PC colour a cell's text is seen in, 0 to 15 (bold lifts 0-7 to 8-15);
// -1 for the terminal's default colour.
int shown_foreground(const Cell& cell);
int shown_background(const Cell& cell);

// The PC text palette: bold blue shows as light blue, bold white as white.
enum PcColour {
  black, blue, green, cyan, red, magenta, brown, light_grey,
  dark_grey, light_blue, light_green, light_cyan, light_red, light_magenta, yellow, white,
};
inline constexpr int any_colour = -2;

struct Screen {
  std::vector<std::vector<Cell>> rows;  // 25 rows of 80 cells

  // Rows and columns count from 1.
  const Cell& cell(int row, int column) const;
  // The row's text without trailing spaces.
  std::string text(int row) const;
  // count cells from the column.
  std::string text(int row, int column, int count) const;
  // True when the cells from the column hold the text (UTF-8), each shown in
  // the foreground colour.
  bool shows(int row, int column, std::string_view text, int foreground = any_colour) const;
  // Every row as text, numbered, for failure messages.
  std::string dump() const;
};

// Parses `capture-pane -p -e` output: SGR state carries over from one row to
// the next, and trailing blanks are left out.
Screen parse_capture(std::string_view capture);

struct Cursor {
  int row = 0;     // from 1
  int column = 0;  // from 1
  bool visible = false;
  bool operator==(const Cursor&) const = default;
};
inline void PrintTo(const Cursor& cursor, std::ostream* out) {
  *out << "row " << cursor.row << " column " << cursor.column << (cursor.visible ? " visible" : " hidden");
}

// ---------------------------------------------------------------- terminal

// tmux on a socket of its own, one pane of 80 by 25 with no status line,
// running a script under bash that survives Ctrl-C: it runs `before`, then
// the command; records the exit status and the terminal modes before and
// after; then reads one line typed at the terminal.
class Terminal {
 public:
  Terminal(const Board& board, const std::string& command, const std::string& before = "");
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  Screen screen() const;
  Cursor cursor() const;
  // The pane's title, as the programs' output may have set it.
  std::string title() const;

  // Literal text, and tmux key names ("C-c", "Enter").
  void type(std::string_view text) const;
  void press(std::string_view key) const;

  // Polls the condition until it holds or the deadline passes.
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

  // After the end: the terminal modes are those found before the command.
  bool modes_restored() const;
  // The modes found before the command, as `stty -g` gives them.
  std::optional<std::string> modes_found() const;
  // After the end: types a line as a person would and returns what the
  // shell read; the screen then shows it where the cursor stood.
  std::optional<std::string> type_line_after_end(std::string_view text) const;

 private:
  std::string tmux(const std::vector<std::string>& arguments) const;
  std::string query(std::string_view format) const;

  TempDir control_;  // socket, configuration, script, records
  int tty_ = -1;     // the pane's terminal, to watch its modes and input
};

// ---------------------------------------------------------------- FIFOs

// The test's end of a FIFO that stands in a board for a file, so that a
// program can be held in the middle of reading or writing it.
class FifoEnd {
 public:
  // The reading end, open at once: the program's open for writing goes
  // through and its writes wait only while the FIFO is full.
  static FifoEnd reader(const std::filesystem::path& fifo);
  // The writing end: waits until the program has opened its reading end.
  static FifoEnd writer(const std::filesystem::path& fifo);
  FifoEnd(FifoEnd&& other) noexcept;
  ~FifoEnd();
  FifoEnd& operator=(FifoEnd&&) = delete;

  bool opened() const { return fd_ >= 0; }
  // Reading end: fills the FIFO to the brim, so that the program's first
  // write waits until the test reads.
  void fill();
  // Reading end: everything the program writes after the filling, up to
  // the program's close.
  std::string read_to_end(std::chrono::milliseconds deadline = 20s);
  // Writing end.
  void write(std::string_view bytes) const;
  void close();

 private:
  explicit FifoEnd(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::size_t filled_ = 0;
};

// Some other process waits in a read or a write on the FIFO.
bool blocked_on_fifo(const std::filesystem::path& fifo);

// Runs a command, waits for it and returns its exit status and standard
// output (standard input from /dev/null).
RunResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

// Shell-quotes one word.
std::string shell_quoted(std::string_view word);

}  // namespace harness
