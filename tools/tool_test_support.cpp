/*
 * Sets up sample boards in temporary directories and runs commands, collecting their output and
 * exit status. run gives the child one pipe for each output stream, run_on_terminal a
 * pseudo-terminal; both children end in exec_words, which changes the environment and replaces the
 * process. The parents read to the end before they wait, since a child blocked on unread output
 * would not exit. The entries from frozen_clock can be passed to either.
 */
#include "tools/tool_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

// Runs in the child after the fork. It leaves by _exit so that the exit handlers and buffered
// output inherited from the test program are not run or written twice; 127 is the shell's status
// for a command not found.
[[noreturn]] void exec_words(const std::vector<std::string>& words, const std::vector<std::string>& environment) {
  // putenv keeps the pointer instead of copying, so the strings must live until the exec, as the
  // caller's vector does.
  for (const std::string& setting : environment) {
    if (setting[0] == '-') ::unsetenv(setting.c_str() + 1);
    else ::putenv(const_cast<char*>(setting.c_str()));
  }
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  // execvp needs the null at the end. It searches PATH after the settings above, so a PATH among
  // them decides which program is found.
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

// directory and path are initialised before this body runs, so file() already gives full names.
TempBoard::TempBoard() {
  write("sagelet.cfg", example_file("sagelet.cfg"));
  write("sagelet.dat", example_file("sagelet.dat"));
  std::filesystem::copy_file(SGLT10_2_PATH, file("SGLT10-2.EXE"));
}

void TempBoard::write(std::string_view name, std::string_view bytes) const { write_file(file(name), bytes); }
std::string TempBoard::read(std::string_view name) const { return read_file(file(name)); }
bool TempBoard::has(std::string_view name) const { return std::filesystem::exists(file(name)); }

// When the harness returns nothing for a file, the result is "", the same as for an empty file.
std::string read_file(const std::string& path) { return harness::read_file(path).value_or(""); }

void write_file(const std::string& path, std::string_view bytes) { harness::write_file(path, bytes); }

std::string example_file(std::string_view name) {
  return read_file(std::string(SAGELET_SOURCE_DIR) + "/example/" + std::string(name));
}

std::string example_tip_line(int n) {
  std::string tips = example_file("sagelet.dat");
  std::size_t start = 0;
  // Each round skips one CR LF, so n = 3 takes two rounds. n must be a line the file has.
  for (int i = 1; i < n; ++i) start = tips.find("\r\n", start) + 2;
  return tips.substr(start, tips.find("\r\n", start) - start);
}

RunResult run(const std::vector<std::string>& words, const std::string& directory,
              const std::vector<std::string>& environment) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child == 0) {
    int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    // 126 sets a failed change of directory apart from the 127 of a failed exec. A relative
    // program path is looked up from the new directory.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    exec_words(words, environment);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends had to be closed first: while one is open, read does not report the
  // end of the output.
  RunResult result;
  // Read both pipes together so that neither fills up and stalls the child.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&result.output, &result.errors};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report only POLLHUP, so the test is for any event, not just POLLIN. poll
      // skips entries with a negative fd, which is how a finished pipe is marked below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Comes after waitpid, when the child itself no longer runs.
  harness::remove_faketime_state(child);
  result.status = exit_status(status);
  return result;
}

RunResult run_on_terminal(const std::vector<std::string>& words, const std::vector<std::string>& environment) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int terminal = -1;
  // forkpty makes the new terminal the child's input, output and error. Terminal output processing
  // normally turns LF into CR LF, so expected text differs from that of run.
  pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) exec_words(words, environment);
  RunResult result;
  char buffer[4096];
  for (;;) {
    ssize_t count = ::read(terminal, buffer, sizeof buffer);
    if (count > 0) {
      result.output.append(buffer, static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed its side
    }
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = exit_status(status);
  return result;
}

std::vector<std::string> frozen_clock(std::string_view time_of_day) {
  // A sanitizer build wants its runtime first; the preloaded clock is
  // harmless ahead of it.
  const char* asan_options = std::getenv("ASAN_OPTIONS");
  // Options already set stay in front of the added one. With none set, the value starts with a
  // colon.
  std::string sanitizer = "ASAN_OPTIONS=" + std::string(asan_options ? asan_options : "") + ":verify_asan_link_order=0";
  // "14:30:00" gives FAKETIME=2024-03-01 14:30:00, and TZ=UTC makes that the local time as well.
  return {"LD_PRELOAD=" + std::string(FAKETIME_LIBRARY), "FAKETIME=2024-03-01 " + std::string(time_of_day), "TZ=UTC",
          sanitizer};
}

std::string program_on_path(const std::string& name) {
  // command -v is built into the shell and is no program of its own, hence the sh.
  RunResult found = run({"sh", "-c", "command -v " + name});
  return found.status == 0 ? found.output.substr(0, found.output.find('\n')) : "";
}
