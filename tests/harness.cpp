/*
 * Runs the programs under test in throw-away directories and reads back their exit status, their
 * output bytes and what a real terminal shows. A redirected run goes through spawn and
 * wait_for_child straight from a board's directory. A run on a terminal is a shell command placed
 * in a script that a private tmux server executes, and its pane is captured and parsed into cells.
 * Script and test share no pipe: they meet through files in a control directory and through the
 * pane's title, which is set only after those files are complete. The FIFO helpers let a test hold
 * a program in the middle of a read or a write.
 */
#include "tests/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef SAGELET_BIN_DIR
#error "SAGELET_BIN_DIR must name the directory of the built programs"
#endif
#ifndef SAGELET_FAKETIME_LIBRARY
#error "SAGELET_FAKETIME_LIBRARY must name libfaketime"
#endif

namespace harness {

namespace fs = std::filesystem;

namespace {

// tools_path is both the list find_tool searches and the PATH the tools get. The two titles are
// signals: the terminal script sets them and the waiting methods poll for them, so both sides must
// use the same text.
constexpr std::string_view shell_path = "/bin/bash";
constexpr std::string_view tools_path = "/usr/local/bin:/usr/bin:/bin";
constexpr std::string_view ended_title = "sagelet-ended";
constexpr std::string_view typed_title = "sagelet-typed";

// Reads errno, so it must be called straight after the failing call, before anything that could
// change it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The pointers lead into the caller's strings, which must stay alive and unchanged until execve
// has run. The closing null is the end mark execve needs.
std::vector<char*> c_strings(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts argv[0] (a path) in `directory` with the environment and standard
// output to `output` (a path, or "" for a pipe whose read end goes to
// `pipe_read`), standard error to `errors` (a path, or "" for /dev/null).
// Standard input comes from /dev/null.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> environment, const fs::path& directory,
            const fs::path& output, int* pipe_read, const fs::path& errors = {}) {
  // Everything that allocates is done before the fork; the child then only uses pointers that are
  // ready.
  std::vector<char*> args = c_strings(argv);
  std::vector<char*> env = c_strings(environment);
  std::string dir = directory.string();
  std::string out = output.string();
  std::string err = errors.string();
  int fds[2] = {-1, -1};
  // Close-on-exec keeps both original ends out of the started program; the copy dup2 puts on
  // descriptor 1 does not inherit the flag and stays open.
  if (pipe_read && ::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    int null_in = ::open("/dev/null", O_RDONLY);
    int null_out = ::open("/dev/null", O_WRONLY);
    // A pipe takes precedence over a path, and with neither the output is dropped. The files are
    // opened before the chdir, so a relative output path is resolved from the caller's directory.
    int out_fd = pipe_read ? fds[1] : out.empty() ? null_out : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err_fd = err.empty() ? null_out : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 means the set-up failed and 127 that the program could not be started. _exit skips the
    // exit handlers and stream buffers copied from the test process, which would otherwise run or
    // be flushed twice.
    if (null_in < 0 || null_out < 0 || out_fd < 0 || err_fd < 0) ::_exit(126);
    ::dup2(null_in, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // An empty directory leaves the child where the caller is. A relative argv[0] is looked up
    // only after this change of directory.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  // The parent must give up its copy of the write end, or its reads would never meet end of file.
  if (pipe_read) {
    ::close(fds[1]);
    *pipe_read = fds[0];
  }
  return pid;
}

// Waits for the child; kills it when it has not ended by the deadline.
int wait_for_child(pid_t pid, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // A child ended by a signal gives -1, as do a missed deadline and a failed waitpid, so -1
    // never stands for a status the program chose.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    // The wait after SIGKILL blocks on purpose: it collects the killed child, which would
    // otherwise remain as a zombie.
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
}

// Takes the first executable match in the order of tools_path and throws when no directory has
// one.
std::string find_tool(std::string_view name) {
  std::string_view dirs = tools_path;
  while (!dirs.empty()) {
    std::string_view dir = dirs.substr(0, dirs.find(':'));
    fs::path candidate = fs::path(std::string(dir)) / std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    // Drops the directory and its colon: "/usr/local/bin" is 14 characters, so 15 go. The last
    // directory has no colon and is dropped exactly, which leaves the empty view that ends the
    // loop.
    dirs.remove_prefix(dir.size() < dirs.size() ? dir.size() + 1 : dir.size());
  }
  throw std::runtime_error("not installed: " + std::string(name));
}

// The complete environment for tmux, with nothing inherited from the test's caller. The UTF-8
// locale matters because the captured screen is split as UTF-8.
std::vector<std::string> tool_environment() {
  return {"PATH=" + std::string(tools_path), "TERM=xterm-256color", "HOME=/", "LANG=C.UTF-8"};
}

// Judges by the lead byte alone: 0xE2 gives 3. ASCII and stray continuation bytes give 1, so a
// scan moves forward on any input.
int utf8_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Cuts UTF-8 text into characters, one per screen column. A character broken off at the end is
// kept as the bytes that are there, since substr stops at the end of the text.
std::vector<std::string> glyphs(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = static_cast<std::size_t>(utf8_length(static_cast<unsigned char>(text[i])));
    out.emplace_back(text.substr(i, length));
    i += length;
  }
  return out;
}

// Applies one SGR sequence's parameters to the pen.
void apply_sgr(std::string_view parameters, Cell& pen) {
  // An empty word counts as 0, so a sequence without parameters yields the single number 0 and
  // resets the pen, and "1;;31" reads as 1, 0, 31.
  std::vector<int> numbers;
  std::string_view rest = parameters;
  while (true) {
    std::string_view::size_type end = rest.find(';');
    std::string_view word = rest.substr(0, end);
    // Sub-parameters (4:3 for curly underline) change nothing we read.
    word = word.substr(0, word.find(':'));
    numbers.push_back(word.empty() ? 0 : std::atoi(std::string(word).c_str()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    int n = numbers[i];
    // Reset touches colours and attributes only; -1 stands for the terminal's default colour.
    if (n == 0) {
      pen.foreground = pen.background = -1;
      pen.bold = pen.blink = false;
    } else if (n == 1) {
      pen.bold = true;
    } else if (n == 22) {
      pen.bold = false;
    } else if (n == 5 || n == 6) {
      pen.blink = true;
    } else if (n == 25) {
      pen.blink = false;
    } else if (n >= 30 && n <= 37) {
      pen.foreground = n - 30;
    } else if (n == 39) {
      pen.foreground = -1;
    } else if (n >= 40 && n <= 47) {
      pen.background = n - 40;
    } else if (n == 49) {
      pen.background = -1;
    } else if (n >= 90 && n <= 97) {
      // The bright colours become 8 to 15, the same numbers the indexed form 38;5;n uses for them.
      pen.foreground = n - 90 + 8;
    } else if (n >= 100 && n <= 107) {
      pen.background = n - 100 + 8;
    } else if ((n == 38 || n == 48) && i + 1 < numbers.size()) {
      // The index must step over the colour's own parameters. In "38;5;4" the 5 selects the
      // indexed form and the colour is 4; without the step, the 5 would be read again as blink.
      int colour = -1;
      if (numbers[i + 1] == 5 && i + 2 < numbers.size()) {
        colour = numbers[i + 2];
        i += 2;
      } else if (numbers[i + 1] == 2 && i + 4 < numbers.size()) {
        // Direct colours start at 256 to stay apart from the indexed ones: red 0, green 0, blue
        // 255 becomes 511.
        colour = 256 + (numbers[i + 2] << 16 | numbers[i + 3] << 8 | numbers[i + 4]);
        i += 4;
      } else {
        i += 1;
      }
      (n == 38 ? pen.foreground : pen.background) = colour;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- files

std::optional<std::string> read_file(const fs::path& path) {
  // A file that cannot be opened gives nullopt and an empty file an empty string, so callers can
  // tell the two apart.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes, bool executable) {
  {
    // The inner block closes the stream, which flushes the bytes, before the mode changes. Linux
    // also refuses to execute a file that is still open for writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The last line gets its line end too, and an empty list gives no bytes: {"a", ""} becomes
// "a\r\n\r\n".
std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// mkdtemp replaces the six X characters inside the string itself, so the path is taken from the
// pattern only after the call.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "sagelet-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

// The error_code form is used because an exception must not leave a destructor; what cannot be
// removed stays behind.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// ---------------------------------------------------------------- a board

std::string config_bytes(const BoardFiles& files) {
  // The order of the four lines is the file's format: board name, a fixed second line, plain
  // screen path, ANSI screen path.
  return crlf_lines({files.bbs_name, "reserved", files.plain_screen_path, files.ansi_screen_path});
}

// 36 lines make twelve tips of three lines each. They are built once, and the returned reference
// stays valid for later callers.
const std::vector<std::string>& sample_tip_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> lines;
    for (int n = 1; n <= 36; ++n) {
      int tip = (n - 1) / 3 + 1;
      int line = (n - 1) % 3 + 1;
      lines.push_back("Tip " + std::to_string(tip) + ", line " + std::to_string(line) + ": " +
                      std::string(static_cast<std::size_t>(n % 7) * 5, '-') + " end");
    }
    // Exactly 76 bytes, longer than 76 (cut), and a caf\x82 of code page 437.
    lines[0] = "Read the bulletins before you post; most questions are answered there first.";
    lines[1] = "Download with a resuming protocol such as Zmodem: a dropped line costs you nothing at all, ever.";
    lines[2] = "Meet at the caf\x82 on Fridays.";
    // Index 34 is n = 35, the middle line of tip 12: an empty line inside a tip rather than at its
    // end.
    lines[34] = "";
    return lines;
  }();
  return texts;
}

std::string sample_tips_bytes() { return crlf_lines(sample_tip_texts()); }

fs::path built_program(std::string_view name) { return fs::path(SAGELET_BIN_DIR) / std::string(name); }

Board::Board() : Board(config_bytes(), sample_tips_bytes()) {}

// nullopt leaves a file out altogether, while an empty string creates it with no bytes; tests rely
// on the difference.
Board::Board(std::optional<std::string> config, std::optional<std::string> tips, bool with_programs) {
  if (config) write("sagelet.cfg", *config);
  if (tips) write("sagelet.dat", *tips);
  if (with_programs) {
    for (std::string_view program : {plain_program, ansi_program}) {
      // The programs are copied, not linked, so a test may rename, remove or replace them without
      // touching the built ones. The mode set next gives access to the owner alone.
      fs::copy_file(built_program(program), dir_ / program, fs::copy_options::overwrite_existing);
      fs::permissions(dir_ / program, fs::perms::owner_all);
    }
  }
}

// Asks about the name itself without following links, so a symbolic link whose target is gone
// still counts as existing.
bool Board::exists(std::string_view name) const {
  std::error_code ignored;
  return fs::symlink_status(dir_ / name, ignored).type() != fs::file_type::not_found;
}

void Board::write(std::string_view name, std::string_view bytes, bool executable) const {
  write_file(dir_ / name, bytes, executable);
}

void Board::remove(std::string_view name) const { fs::remove(dir_ / name); }

void Board::make_fifo(std::string_view name) const {
  // mkfifo fails on a name already in use, so an ordinary file of that name is removed first;
  // removing a missing name is no error.
  remove(name);
  if (::mkfifo((dir_ / name).c_str(), 0644) != 0) fail("mkfifo");
}

// ---------------------------------------------------------------- runs

std::vector<std::string> frozen_clock_environment(std::string_view time) {
  // UTC makes the frozen time read the same on any machine. The list is a whole environment, not
  // an addition to the caller's.
  std::vector<std::string> environment{"TZ=UTC", "LD_PRELOAD=" SAGELET_FAKETIME_LIBRARY, "FAKETIME=" + std::string(time)};
#ifdef SAGELET_SANITIZED
  // AddressSanitizer checks that its runtime comes first among the
  // libraries; the preloaded clock stands before it, and must be let be.
  // The caller's own options go on too: detect_leaks=0 under qemu-user,
  // where the leak checker cannot stop the threads it must scan.
  std::string asan_options = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* more = std::getenv("ASAN_OPTIONS"); more && *more) asan_options += std::string(":") + more;
  environment.push_back(asan_options);
#endif
  return environment;
}

// Works on a block of NUL-terminated entries and leaves out the one libfaketime passes on to name
// its shared state. The other entries keep their order.
std::string without_faketime_state(std::string_view environment) {
  std::string out;
  while (!environment.empty()) {
    std::string_view word = environment.substr(0, environment.find('\0'));
    // 16 is the length of "FAKETIME_SHARED=", so the equals sign is part of the match and a longer
    // variable name is kept.
    if (word.substr(0, 16) != "FAKETIME_SHARED=") out += std::string(word) + '\0';
    // The bound covers a last entry without its NUL; the copy in the result is given one all the
    // same.
    environment.remove_prefix(std::min(environment.size(), word.size() + 1));
  }
  return out;
}

// The names carry the process number, so this belongs after that process has ended. Names that do
// not exist are passed over.
void remove_faketime_state(int pid) {
  std::error_code ignored;
  fs::remove("/dev/shm/faketime_shm_" + std::to_string(pid), ignored);
  fs::remove("/dev/shm/sem.faketime_sem_" + std::to_string(pid), ignored);
}

// Output goes to files outside the board, so it neither appears in the board's directory nor
// blocks the program as a full pipe would.
RunResult run_redirected(const Board& board, std::string_view program, const RunOptions& options) {
  std::vector<std::string> argv{(board / program).string()};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = frozen_clock_environment(options.frozen_time);
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  TempDir out;
  pid_t pid = spawn(argv, environment, board.dir(), out / "stdout", nullptr, out / "stderr");
  RunResult result;
  result.status = wait_for_child(pid, 20s);
  // execve keeps the process number, so the pid from spawn is the one in the state's names, and
  // the wait above has already ended its use.
  remove_faketime_state(pid);
  result.output = read_file(out / "stdout").value_or("");
  result.errors = read_file(out / "stderr").value_or("");
  return result;
}

// Inside single quotes only the quote itself is special: it closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'. An empty word becomes '' and still counts
// as an argument.
std::string shell_quoted(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string program_command(std::string_view program, const RunOptions& options, std::string_view output_file) {
  // A shell that outlives the program removes what libfaketime leaves
  // behind after a hand-off; it learns the program's process from an inner
  // shell that notes its own and becomes the program. It takes Ctrl-C as
  // the program's business, and the program still starts with Ctrl-C on.
  std::string command =
      R"sh(/bin/sh -c 'trap : INT; f=$(mktemp) || exit 125; )sh"
      R"sh(/bin/sh -c "echo \$\$ > \"\$0\"; exec \"\$@\"" "$f" "$@"; s=$?; )sh"
      R"sh(read p < "$f"; rm -f "$f" "/dev/shm/faketime_shm_$p" "/dev/shm/sem.faketime_sem_$p"; exit $s' sh )sh"
      "/usr/bin/env -i";
  // Each word is quoted because a frozen time may hold a space. env and the program replace the
  // inner shell one after the other, so the noted process number stays the program's.
  for (const std::string& word : frozen_clock_environment(options.frozen_time)) command += " " + shell_quoted(word);
  for (const std::string& word : options.environment) command += " " + shell_quoted(word);
  // The relative name means the command must be run from the board's directory.
  command += " ./" + std::string(program);
  for (const std::string& word : options.arguments) command += " " + shell_quoted(word);
  // The redirection applies to the outer shell and is inherited by the program; standard error
  // stays on the terminal.
  if (!output_file.empty()) command += " > " + shell_quoted(output_file);
  return command;
}

// argv[0] is a bare tool name, looked up in tools_path whatever PATH the environment holds. The
// tool runs in the caller's directory and its standard error is discarded.
RunResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<std::string> words = argv;
  words[0] = find_tool(words[0]);
  int from_child = -1;
  pid_t pid = spawn(words, environment, fs::path(), fs::path(), &from_child);
  RunResult result;
  char buffer[4096];
  // The pipe is drained before the wait; in the other order, a tool with more output than the pipe
  // holds would block until the deadline killed it. The deadline starts only once the output has
  // ended.
  for (;;) {
    ssize_t count = ::read(from_child, buffer, sizeof buffer);
    if (count > 0) result.output.append(buffer, static_cast<std::size_t>(count));
    else if (count == 0 || errno != EINTR) break;
  }
  ::close(from_child);
  result.status = wait_for_child(pid, 20s);
  return result;
}

// ---------------------------------------------------------------- screens

namespace {

// SGR numbers its colours red before blue; the PC palette blue before red.
int pc_colour(int terminal_colour) {
  // Indexed by SGR number. 12 is 12 % 8 = 4, blue, and 8 more for the bright half. The default -1
  // and colours from 16 up pass through unchanged.
  static constexpr int from_sgr[8] = {black, red, green, brown, blue, magenta, cyan, light_grey};
  if (terminal_colour < 0 || terminal_colour > 15) return terminal_colour;
  return from_sgr[terminal_colour % 8] + (terminal_colour >= 8 ? 8 : 0);
}

}  // namespace

// Bold shows as the bright half of the palette: SGR 33 with bold is brown + 8. The default colour
// and those already at 8 or above are left as they are.
int shown_foreground(const Cell& cell) {
  int colour = pc_colour(cell.foreground);
  return cell.bold && colour >= 0 && colour < 8 ? colour + 8 : colour;
}

int shown_background(const Cell& cell) { return pc_colour(cell.background); }

// Rows and columns count from 1. Zero, or a place past the edge, throws through at() instead of
// reading another cell.
const Cell& Screen::cell(int row, int column) const {
  return rows.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

// Stops at the right edge instead of going on to the next row. A character outside ASCII adds
// several bytes, so the result may be longer than count.
std::string Screen::text(int row, int column, int count) const {
  std::string out;
  for (int c = column; c < column + count && c <= screen_columns; ++c) out += cell(row, c).glyph;
  return out;
}

std::string Screen::text(int row) const {
  std::string out = text(row, 1, screen_columns);
  // On a row of spaces the search gives npos, npos + 1 wraps to 0, and the whole row is erased, so
  // a blank row compares equal to "".
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

// Compares one character per cell, so text with multi-byte characters still lines up. Text that
// would pass the right edge does not match, and the background is not looked at.
bool Screen::shows(int row, int column, std::string_view wanted, int foreground) const {
  std::vector<std::string> parts = glyphs(wanted);
  if (column - 1 + static_cast<int>(parts.size()) > screen_columns) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Cell& c = cell(row, column + static_cast<int>(i));
    if (c.glyph != parts[i]) return false;
    if (foreground != any_colour && shown_foreground(c) != foreground) return false;
  }
  return true;
}

std::string Screen::dump() const {
  std::ostringstream out;
  for (int row = 1; row <= screen_rows; ++row) {
    out << (row < 10 ? " " : "") << row << "|" << text(row) << "\n";
  }
  return out.str();
}

// Reads tmux's capture, in which line feeds separate rows and escape sequences change the pen. The
// pen carries over from row to row; row and column count from 0 here, unlike in Screen.
Screen parse_capture(std::string_view capture) {
  Screen screen;
  screen.rows.assign(screen_rows, std::vector<Cell>(screen_columns));
  Cell pen;
  int row = 0, column = 0;
  for (std::size_t i = 0; i < capture.size();) {
    unsigned char byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\n') {
      ++row;
      column = 0;
      ++i;
    } else if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      // The sequence ends at the first byte from 0x40 to 0x7e. In ESC [1;31m that is the m, and
      // "1;31" goes to the pen. Sequences with another final byte are skipped, and one cut off by
      // the end of the capture ends the loop.
      std::size_t end = i + 2;
      while (end < capture.size() && (capture[end] < 0x40 || capture[end] > 0x7e)) ++end;
      if (end < capture.size() && capture[end] == 'm') apply_sgr(capture.substr(i + 2, end - i - 2), pen);
      i = end + 1;
    } else if (byte == 0x1b && i + 1 < capture.size() && capture[i + 1] == ']') {
      // An operating system command (a hyperlink): up to BEL or ESC backslash.
      std::size_t end = capture.find_first_of("\x07\x1b", i + 2);
      if (end == std::string_view::npos) break;
      // BEL is one byte and ESC backslash two; both belong to the command and must not reach the
      // cells.
      i = end + (capture[end] == '\x1b' ? 2 : 1);
    } else if (byte == 0x1b && i + 2 < capture.size() && (capture[i + 1] == '(' || capture[i + 1] == ')')) {
      i += 3;  // a character set chosen
    } else if (byte == 0x1b) {
      i += 2;
    } else {
      std::size_t length = static_cast<std::size_t>(utf8_length(byte));
      if (row < screen_rows && column < screen_columns) {
        Cell& cell = screen.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        // Copying the pen overwrites the glyph as well, so the glyph has to be set after it.
        cell = pen;
        cell.glyph = std::string(capture.substr(i, length));
      }
      ++column;
      i += length;
    }
  }
  return screen;
}

// ---------------------------------------------------------------- terminal

Terminal::Terminal(const Board& board, const std::string& command, const std::string& before) {
  // Without the status line, all 25 rows belong to the pane. Naming this file also keeps the
  // user's own tmux settings out.
  write_file(control_ / "tmux.conf", "set -g status off\nset -g history-limit 100\n");
  std::string control = shell_quoted(control_.path().string());
  std::string script;
  // A trapped signal, unlike an ignored one, returns to its default in the commands the shell
  // starts: Ctrl-C reaches the program while the script lives on.
  script += "trap : INT\n";
  script += "cd " + shell_quoted(board.dir().string()) + " || exit 1\n";
  script += "stty -g > " + control + "/stty.before\n";
  script += before + "\n";
  script += command + "\n";
  // The echo must follow the command directly, or $? would be another command's status. Writing
  // under another name and renaming makes the status file appear complete or not at all.
  script += "echo $? > " + control + "/status.part && mv " + control + "/status.part " + control + "/status\n";
  script += "stty -g > " + control + "/stty.after\n";
  // Set only after status and stty.after are written, so whoever sees this title may read both
  // files.
  script += "printf '\\033]2;%s\\033\\\\' " + std::string(ended_title) + "\n";
  // Takes one line in the terminal modes the program left behind, which is what
  // type_line_after_end tests.
  script += "IFS= read -r line\n";
  script += "printf '%s' \"$line\" > " + control + "/typed\n";
  script += "printf '\\033]2;%s\\033\\\\' " + std::string(typed_title) + "\n";
  // tmux closes a pane when its command ends; the sleep keeps the final screen there to be
  // captured until the destructor stops the server.
  script += "exec sleep 3600\n";
  write_file(control_ / "run.sh", script);

  tmux({"-f", (control_ / "tmux.conf").string(), "new-session", "-d", "-x", "80", "-y", "25", "-s", "sagelet",
        std::string(shell_path) + " --norc --noprofile " + shell_quoted((control_ / "run.sh").string())});
  std::string tty = query("#{pane_tty}");
  // This descriptor only serves to ask about modes and waiting input. Reading from it would take
  // keys away from the program, and O_NOCTTY keeps the pane from becoming the test's controlling
  // terminal.
  tty_ = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty_ < 0) fail("cannot open the pane's terminal " + tty);
}

Terminal::~Terminal() {
  // Calls run_command directly because tmux() throws on a failing status, which a server already
  // gone would cause. The socket lies in the control directory, so the server is stopped while
  // that still exists.
  run_command({"tmux", "-S", (control_ / "socket").string(), "kill-server"}, tool_environment());
  if (tty_ >= 0) ::close(tty_);
}

// The socket in the control directory gives each Terminal its own server, apart from the user's
// sessions and from other tests.
std::string Terminal::tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"tmux", "-S", (control_ / "socket").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  RunResult result = run_command(argv, tool_environment());
  if (result.status != 0) throw std::runtime_error("tmux " + arguments.at(0) + " failed");
  return result.output;
}

std::string Terminal::query(std::string_view format) const {
  std::string answer = tmux({"display-message", "-p", "-t", "sagelet", std::string(format)});
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

std::string Terminal::title() const { return query("#{pane_title}"); }

// The options keep colour sequences and trailing spaces, without which coloured blanks at a row's
// end would be lost. Each call is a new snapshot, so checks that belong together should share one
// Screen.
Screen Terminal::screen() const { return parse_capture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "sagelet"})); }

Cursor Terminal::cursor() const {
  std::istringstream answer(query("#{cursor_x} #{cursor_y} #{cursor_flag}"));
  Cursor cursor;
  int flag = 0;
  answer >> cursor.column >> cursor.row >> flag;
  // tmux counts from 0 and Cursor from 1: the answer "0 24 1" is column 1, row 25, visible.
  ++cursor.column;
  ++cursor.row;
  cursor.visible = flag != 0;
  return cursor;
}

// Sent literally: "Enter" here types five letters, whereas press takes it as the name of a key.
void Terminal::type(std::string_view text) const { tmux({"send-keys", "-t", "sagelet", "-l", std::string(text)}); }

void Terminal::press(std::string_view key) const { tmux({"send-keys", "-t", "sagelet", std::string(key)}); }

// The condition is tried before the clock is checked, so it runs at least once even with a
// deadline of zero.
bool Terminal::wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

bool Terminal::wait_for_text(int row, int column, std::string_view text) const {
  return wait_until([&] { return screen().shows(row, column, text); });
}

// The title comes first and the file second, since the script writes them in the opposite order.
// nullopt means no end was seen in time, which differs from any exit status.
std::optional<int> Terminal::wait_for_exit(std::chrono::milliseconds deadline) const {
  if (!wait_until([&] { return query("#{pane_title}") == ended_title; }, deadline)) return std::nullopt;
  std::optional<std::string> status = read_file(control_ / "status");
  if (!status) return std::nullopt;
  return std::atoi(status->c_str());
}

// Signals and line mode both switched off mark a program reading single keys; a shell waiting for
// a line keeps line mode on. A key sent earlier would still be handled by the terminal's line
// mode.
bool Terminal::wait_for_key_wait() const {
  return wait_until([&] {
    termios mode;
    return ::tcgetattr(tty_, &mode) == 0 && (mode.c_lflag & (ISIG | ICANON)) == 0;
  });
}

// Counts bytes, not keys: an arrow key sent as ESC [ A counts 3. The match is exact, so a larger
// number waiting does not satisfy it.
bool Terminal::wait_for_unread_input(int count) const {
  return wait_until([&] {
    int unread = -1;
    return ::ioctl(tty_, FIONREAD, &unread) == 0 && unread == count;
  });
}

bool Terminal::answer_key_pause(std::string_view key) const {
  if (!wait_for_key_wait()) return false;
  press(key);
  return true;
}

bool Terminal::modes_restored() const {
  std::optional<std::string> before = read_file(control_ / "stty.before");
  std::optional<std::string> after = read_file(control_ / "stty.after");
  // An empty first record means stty could not read the modes; without that test, two empty files
  // would pass as restored.
  return before && after && !before->empty() && *before == *after;
}

std::optional<std::string> Terminal::modes_found() const { return read_file(control_ / "stty.before"); }

// Meant for after the program's end, when the script waits for a line. If Enter no longer arrives
// as a line end, the second title never comes and the result is nullopt.
std::optional<std::string> Terminal::type_line_after_end(std::string_view text) const {
  type(text);
  press("Enter");
  if (!wait_until([&] { return query("#{pane_title}") == typed_title; })) return std::nullopt;
  return read_file(control_ / "typed");
}

// ---------------------------------------------------------------- FIFOs

FifoEnd FifoEnd::reader(const fs::path& fifo) {
  // Opened without blocking, a reader succeeds even when nobody writes yet, and its presence lets
  // a non-blocking writer open the FIFO.
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + fifo.string());
  return FifoEnd(fd);
}

FifoEnd FifoEnd::writer(const fs::path& fifo) {
  int fd = -1;
  // Without a reader the open fails at once (ENXIO); it is tried again.
  Terminal::wait_until([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
  return FifoEnd(fd);
}

// The source gives up its descriptor, so its destructor does not close the one now held here.
FifoEnd::FifoEnd(FifoEnd&& other) noexcept : fd_(other.fd_), filled_(other.filled_) { other.fd_ = -1; }

FifoEnd::~FifoEnd() { close(); }

// May be called more than once, since the descriptor is forgotten after the first time.
void FifoEnd::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FifoEnd::fill() {
  // Opening the descriptor's /proc entry gives a separate write end to the same FIFO, even when
  // this end only reads. It is closed after filling, so that end of file depends on the program
  // alone.
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  int filler = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (filler < 0) fail("cannot open the FIFO for filling");
  const char block[4096] = {};
  // A write of at most 4096 bytes goes into a pipe whole or not at all, so blocks stop while a
  // little room may be left; single bytes then use it up.
  for (std::size_t size : {sizeof block, std::size_t{1}}) {
    for (;;) {
      ssize_t count = ::write(filler, block, size);
      if (count <= 0) break;
      filled_ += static_cast<std::size_t>(count);
    }
  }
  ::close(filler);
}

std::string FifoEnd::read_to_end(std::chrono::milliseconds deadline) {
  std::string bytes;
  auto until = std::chrono::steady_clock::now() + deadline;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < until) {
    // A FIFO that no writer holds reads as ended, so the program must have opened its side before
    // this is called.
    ssize_t count = ::read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      break;  // the program has closed its end
    } else if (errno == EAGAIN) {
      // Waits at most 10 ms at a time, so the deadline is checked again even when nothing arrives.
      pollfd entry{fd_, POLLIN, 0};
      ::poll(&entry, 1, 10);
    } else if (errno != EINTR) {
      break;
    }
  }
  // The filling comes out first and is cut off: with 65536 bytes filled and 65566 read, the last
  // 30 are the program's.
  return bytes.size() > filled_ ? bytes.substr(filled_) : std::string();
}

void FifoEnd::write(std::string_view bytes) const {
  std::size_t done = 0;
  auto until = std::chrono::steady_clock::now() + 20s;
  while (done < bytes.size() && std::chrono::steady_clock::now() < until) {
    // The end does not block, so a write may take only part of the bytes; done keeps the place,
    // and a full FIFO is tried again after a short sleep.
    ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (count > 0) done += static_cast<std::size_t>(count);
    else if (count < 0 && errno != EAGAIN && errno != EINTR) fail("cannot write to the FIFO");
    else std::this_thread::sleep_for(1ms);
  }
}

bool blocked_on_fifo(const fs::path& fifo) {
  std::error_code error;
  // The links under /proc show resolved absolute paths, so the FIFO's path is brought to that form
  // before comparing.
  fs::path target = fs::weakly_canonical(fifo, error);
  std::string self = std::to_string(::getpid());
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    std::string pid = process.path().filename().string();
    // Only names made of digits are processes. The test's own is skipped because it may hold an
    // end of the FIFO itself.
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", error)) {
      std::error_code link_error;
      if (fs::read_symlink(fd.path(), link_error) != target) continue;
      // "0 0x3 ..." while it waits in read(3), "1 0x3 ..." in write(3).
      std::istringstream call(read_file(process.path() / "syscall").value_or(""));
      // The first field is the system call's number, 0 and 1 being read and write on x86-64, and
      // the second its first argument. A process that is not waiting shows "running" and does not
      // match.
      std::string number, handle;
      call >> number >> handle;
      std::ostringstream wanted;
      // The kernel prints the argument in hexadecimal: descriptor 10 must be compared as "0xa".
      wanted << "0x" << std::hex << std::stoi(fd.path().filename().string());
      if ((number == "0" || number == "1") && handle == wanted.str()) return true;
    }
  }
  return false;
}

}  // namespace harness
