/*
 * Starts child processes, collects what they print and turns their end into one status number.
 * Where a program is executed, its environment and path are settled before the fork, so the child
 * has little left to do but become the program. Piped or terminal output is drained to its end
 * before the child is reaped; a child with more to say than the channel holds would otherwise
 * block while the test waits for it. run_in_child forks without executing anything and carries a
 * string back. The process queries towards the end work from /proc.
 */
#include "testsupport/test_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "testsupport/child_posix.h"
#include "testsupport/frozen_clock.h"
#include "testsupport/missing_tool.h"
#include "testsupport/test_files.h"
#include "textio/run_time_error.h"

extern char** environ;

namespace testsupport {

namespace {

using namespace std::chrono_literals;

// Searched when the settings name no PATH; the child is not given it.
constexpr std::string_view usual_path = "/usr/local/bin:/usr/bin:/bin";

// Reads errno, so it must be called directly after the call that failed.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The pointers lead into the words themselves: the vector must outlive them and stay unchanged.
// execve finds the end of the list by the null pointer.
std::vector<char*> c_strings(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string_view name_of(std::string_view setting) { return setting.substr(0, setting.find('=')); }

// The test's own environment with the changes: NAME=VALUE sets, -NAME unsets.
std::vector<std::string> changed_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const std::string& change : changes) {
    std::string_view name = change[0] == '-' ? std::string_view(change).substr(1) : name_of(change);
    // Each entry of that name goes before the new one is added, so changes apply in order and the
    // last wins: {"A=1", "-A"} leaves A unset.
    std::erase_if(environment, [&](const std::string& setting) { return name_of(setting) == name; });
    if (change[0] != '-') environment.push_back(change);
  }
  return environment;
}

}  // namespace

namespace child {

// The first word must be a path, since execve does not search PATH. The caller still owns output
// and errors and must close its copies, or a pipe's reader never sees the end. It must also reap
// the child. Status 126 means the directory could not be entered, 127 that the program could not
// be executed.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const std::string& directory, int output, int errors) {
  // Copied and turned into pointers before the fork: allocating in the child could hang on a lock
  // another thread held at that moment.
  std::vector<std::string> words = argv;
  std::vector<std::string> settings = environment;
  std::vector<char*> args = c_strings(words);
  std::vector<char*> env = c_strings(settings);
  int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input < 0) fail("cannot open /dev/null");
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(errors, 2);
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::close(input);
  return pid;
}

namespace {

// As shells report it: 128 and the signal's number for an end by a signal.
int exit_status(int status) {
  // An end by SIGINT, signal 2, gives 130.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Waits until the child has ended, without reaping it, or the deadline has
// passed; false at the deadline. Its process file descriptor wakes the poll
// as it ends; where the system has none (before Linux 5.3), a look every
// few milliseconds.
bool ended_within(pid_t pid, std::chrono::milliseconds deadline) {
  // A fixed end on the steady clock: an interrupted poll resumes with what is left, and setting
  // the system's time does not move it.
  auto until = std::chrono::steady_clock::now() + deadline;
  auto left = [&] {
    // Rounded up, so that a last fraction of a millisecond does not become 0 and end the wait
    // early. Never below 0, because poll takes a negative timeout as no timeout.
    auto rest = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(rest.count(), 0));
  };
  int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (process >= 0) {
    pollfd ending{process, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&ending, 1, left())) < 0 && errno == EINTR) {
    }
    ::close(process);
    // 0 means the time ran out. A failed poll falls through to the loop below.
    if (ready >= 0) return ready > 0;
  }
  siginfo_t info{};
  for (;;) {
    // With WNOHANG, waitid also succeeds when nothing has ended; only si_pid tells the two apart,
    // so it is cleared before each look. WNOWAIT leaves the child for waitpid to reap.
    info.si_pid = 0;
    if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR) return true;
    if (info.si_pid == pid) return true;
    if (left() == 0) return false;
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

// Without a deadline it waits as long as the child runs. The child stays unreaped until waitpid,
// so its number cannot pass to another process before the kill. A killed child is reaped too, but
// gives -1 rather than 137.
int wait(pid_t pid, std::optional<std::chrono::milliseconds> deadline) {
  bool killed = deadline && !ended_within(pid, *deadline);
  if (killed) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return killed ? -1 : exit_status(status);
}

// Reads both pipes as data comes: reading one to its end first would hang once the child filled
// the other. It takes over the descriptors and closes each at its end; a negative one counts as
// already closed.
void read_to_ends(int output_fd, std::string& output, int errors_fd, std::string& errors) {
  pollfd fds[2] = {{output_fd, POLLIN, 0}, {errors_fd, POLLIN, 0}};
  std::string* into[2] = {&output, &errors};
  int open_pipes = (output_fd >= 0) + (errors_fd >= 0);
  while (open_pipes > 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        into[i]->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll passes over negative descriptors, so the closed side can keep its place in the
        // array.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
}

// A name with a slash is returned unchecked. Otherwise the first executable match wins, and a PATH
// that is set but empty finds nothing and raises MissingTool.
std::string find_command(const std::string& name, const std::vector<std::string>& environment) {
  if (name.find('/') != std::string::npos) return name;
  std::string_view dirs = usual_path;
  for (const std::string& setting : environment) {
    if (name_of(setting) == "PATH") dirs = std::string_view(setting).substr(5);
  }
  while (!dirs.empty()) {
    std::string_view dir = dirs.substr(0, dirs.find(':'));
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // Drops the entry and its colon, if one follows. ":/bin" loses 1 character and leaves "/bin",
    // which loses 4 and ends the loop.
    dirs.remove_prefix(dir.size() < dirs.size() ? dir.size() + 1 : dir.size());
  }
  throw MissingTool(name);
}

}  // namespace child

namespace {

// A pipe whose read end the test keeps; the child gets the write end.
struct Pipe {
  // Plain numbers that no destructor closes: each user closes both ends or hands them on.
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec keeps the ends out of other programs started meanwhile; a stray copy of the
    // write end would hold off the end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
    read = fds[0];
    write = fds[1];
  }
};

}  // namespace

RunResult run(const std::vector<std::string>& words, const std::string& directory,
              const std::vector<std::string>& environment) {
  std::vector<std::string> settings = changed_environment(environment);
  std::vector<std::string> argv = words;
  // Looked up in the changed settings, so a PATH among the changes steers the search as well.
  argv[0] = child::find_command(argv[0], settings);
  Pipe out, err;
  // Taken before the start, so that the clean-up can tell state this run made from state that was
  // there before.
  StateTime began = faketime_state_now();
  pid_t pid = child::start(argv, settings, directory, out.write, err.write);
  ::close(out.write);
  ::close(err.write);
  RunResult result;
  child::read_to_ends(out.read, result.output, err.read, result.errors);
  result.status = child::wait(pid);
  remove_faketime_state(pid, began);
  return result;
}

RunResult run_command(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<std::string> words = argv;
  words[0] = child::find_command(words[0], environment);
  Pipe out;
  int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_out < 0) fail("cannot open /dev/null");
  pid_t pid = child::start(words, environment, "", out.write, null_out);
  ::close(out.write);
  ::close(null_out);
  RunResult result;
  result.output = platform::read_to_end(out.read);
  ::close(out.read);
  result.status = child::wait(pid, 20s);
  return result;
}

// Does not go through child::start: forkpty makes the new terminal the child's input, output and
// errors, and its controlling terminal. With a terminal's default modes, a line feed the program
// writes arrives as CR LF.
RunResult run_on_terminal(const std::vector<std::string>& words, const std::vector<std::string>& environment) {
  std::vector<std::string> settings = changed_environment(environment);
  std::vector<std::string> argv = words;
  argv[0] = child::find_command(argv[0], settings);
  std::vector<char*> args = c_strings(argv);
  std::vector<char*> env = c_strings(settings);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int terminal = -1;
  pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) fail("forkpty");
  if (pid == 0) {
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  RunResult result;
  // Up to EIO, once the child has closed its side.
  result.output = platform::read_to_end(terminal);
  ::close(terminal);
  result.status = child::wait(pid);
  return result;
}

std::string run_in_child(const std::function<std::string()>& body) {
  Pipe channel;
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::close(channel.read);
    std::string report;
    // Nothing may be thrown past this point: the child is a copy of the test process and would
    // carry on running its tests.
    try {
      report = body();
    } catch (const RunTimeError& error) {
      report = "raised " + std::to_string(error.number());
    } catch (...) {
      report = "unexpected exception";
    }
    // A write may take only part of the report, so the next one goes on from there.
    for (std::size_t done = 0; done < report.size();) {
      ssize_t count = ::write(channel.write, report.data() + done, report.size() - done);
      if (count <= 0) break;
      done += static_cast<std::size_t>(count);
    }
    ::_exit(0);
  }
  ::close(channel.write);
  std::string report = platform::read_to_end(channel.read);
  ::close(channel.read);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // A body killed before it returned has written nothing, so the report is then this note alone.
  if (WIFSIGNALED(status)) report += " (killed by signal " + std::to_string(WTERMSIG(status)) + ")";
  return report;
}

int process_running(const std::filesystem::path& program) {
  std::error_code error;
  // The exe links in /proc hold resolved paths, so the wanted path has its links resolved before
  // comparing.
  std::filesystem::path wanted = std::filesystem::weakly_canonical(program, error);
  // Stepped with error codes: a process may end midway through the scan.
  std::filesystem::directory_iterator processes("/proc", error), end;
  for (; !error && processes != end; processes.increment(error)) {
    const std::filesystem::directory_entry& process = *processes;
    std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_error;
    if (std::filesystem::read_symlink(process.path() / "exe", link_error) == wanted) return std::stoi(pid);
    // Under an emulator (qemu-user, started by the kernel) the process runs
    // the emulator: its first argument is the emulator's name, the second
    // the program's path as started, relative to its directory.
    std::filesystem::path directory = std::filesystem::read_symlink(process.path() / "cwd", link_error);
    std::string arguments = read_file(process.path() / "cmdline").value_or("");
    std::string::size_type first_end = arguments.find('\0');
    if (link_error || first_end == std::string::npos) continue;
    // Arguments end in NUL bytes. In "emu\0./p\0x" the first ends at 3 and the second at 7, so 7 -
    // 3 - 1 = 3 characters give "./p". A script run by its interpreter is found this way too.
    std::string second = arguments.substr(first_end + 1, arguments.find('\0', first_end + 1) - first_end - 1);
    if (!second.empty() && std::filesystem::weakly_canonical(directory / second, link_error) == wanted)
      return std::stoi(pid);
  }
  return -1;
}

bool process_stopped(int pid) {
  // "pid (name) S ...": the state follows the name's closing parenthesis.
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // Searched from the back, because the name may itself hold a parenthesis. An unreadable file
  // gives an empty text and so false.
  std::string::size_type close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

int open_descriptor_count() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) throw std::runtime_error("cannot list /proc/self/fd");
  int count = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  // With only descriptors 0, 1 and 2 open, the loop counts 4 and the result is 3.
  return count - 1;  // the listing's own descriptor
}

std::string program_on_path(const std::string& name) { return platform::found_on_path(name); }

std::string shell_quoted(std::string_view word) {
  // Within single quotes only the quote itself is special: it closes the quoting, adds an escaped
  // quote and opens it again, so it's becomes 'it'\''s'. An empty word becomes '' and stays a
  // word.
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace testsupport
