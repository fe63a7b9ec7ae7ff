/*
 * Hands this process over to another program, reads program headers, searches PATH and runs
 * children. replace_process relies on keep_arguments having run first. In as_user the forked child
 * takes the other user's rights, checks its directory through entered and replies through
 * send_answer with a length and the bytes, while the parent polls the pipe and a SIGCHLD
 * descriptor under one deadline. The parent returns an answer only if its length matches and the
 * child exited with 0.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace platform {
namespace {

// Only the pointers are kept, so the strings must outlive the hand-off, as main's do. Until
// keep_arguments runs, replace_process passes the path alone.
int kept_argc = 0;
char** kept_argv = nullptr;

}  // namespace

bool current_directory(std::string& directory) {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      directory = buffer.data();
      return true;
    }
    // ERANGE means the buffer was too small: it doubles from 256, and the last try is made with
    // 131072 bytes, the first size past the limit.
    if (errno != ERANGE || buffer.size() > 65536) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool may_execute(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

void keep_arguments(int argc, char** argv) {
  kept_argc = argc;
  kept_argv = argv;
}

ReplaceFailure replace_process(const std::string& path) {
  std::vector<char*> arguments;
  arguments.push_back(const_cast<char*>(path.c_str()));
  for (int i = 1; i < kept_argc; ++i) arguments.push_back(kept_argv[i]);
  arguments.push_back(nullptr);
  ::execve(path.c_str(), arguments.data(), environ);
  // Reached only when execve failed, as a success does not return.
  switch (errno) {
    case ENOMEM:
      return ReplaceFailure::out_of_memory;
    case ENOEXEC:
      return ReplaceFailure::bad_format;
    case E2BIG:
      return ReplaceFailure::bad_environment;
    default:
      return ReplaceFailure::other;
  }
}

void exit_process(int status) { std::exit(status); }

}  // namespace platform

namespace platform {

ErrorCode read_program_header(const std::string& path, char* header, std::size_t size, FileIdentity* file) {
  int handle;
  do {
    handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) {
    if (errno == EACCES || errno == EPERM) return ErrorCode::path_file_access_error;
    if (errno == EMFILE || errno == ENFILE) return ErrorCode::too_many_files;
    if (errno == ENAMETOOLONG) return ErrorCode::bad_file_name;
    return ErrorCode::file_not_found;
  }
  std::size_t got = 0;
  // read may give less than asked, so it is repeated: a file of 20 bytes when 28 are wanted stops
  // with got at 20 and ends as file_not_found.
  while (got < size) {
    ssize_t count = ::read(handle, header + got, size - got);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  struct stat info;
  if (file && ::fstat(handle, &info) == 0) {
    *file = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
  }
  ::close(handle);
  return got == size ? ErrorCode::none : ErrorCode::file_not_found;
}

}  // namespace platform

namespace platform {

// Plain readlink rather than std::filesystem, whose paths would bring the
// C++ locales and streams into both programs, to be set up at every start.
std::string own_directory() {
  std::string self(256, '\0');
  for (;;) {
    ssize_t got = ::readlink("/proc/self/exe", self.data(), self.size());
    if (got < 0) return {};
    // A text that fills the buffer may have been cut, so only a shorter one is accepted; otherwise
    // the buffer doubles and the link is read again.
    if (static_cast<std::size_t>(got) < self.size()) {
      self.resize(static_cast<std::size_t>(got));
      break;
    }
    self.resize(2 * self.size());
  }
  std::size_t slash = self.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : self.substr(0, slash);
}

std::string own_program() { return "/proc/self/exe"; }

std::string found_on_path(const std::string& name, bool absolute_only) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    std::string_view directory = rest.substr(0, rest.find(':'));
    // Drops the entry and its colon; the last entry has no colon, hence the min. "/usr/bin::/bin"
    // gives "/usr/bin", an empty entry and "/bin".
    rest.remove_prefix(std::min(rest.size(), directory.size() + 1));
    if (absolute_only && !directory.starts_with('/')) continue;
    // An empty entry is the current directory, as the shell takes it.
    std::string candidate = (directory.empty() ? std::string(".") : std::string(directory)) + "/" + name;
    struct stat info;
    // access alone would accept a directory, whose x bit means something else, so the candidate
    // must be a regular file too.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

namespace {

// Waits for the child however often a signal interrupts; its status, or
// false when it cannot be waited for.
bool waited(pid_t child, int& status) {
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void write_all(int handle, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so ENOSPC is given as the reason.
    if (count <= 0) throw std::runtime_error("pipe: " + std::string(std::strerror(count < 0 ? errno : ENOSPC)));
    done += static_cast<std::size_t>(count);
  }
}

}  // namespace

int run_and_wait(const std::vector<std::string>& words, std::string* output, const std::string& directory) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int pipe_ends[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (output) {
    // Both ends are close-on-exec; the copy that dup2 makes at descriptor 1 does not inherit that
    // and is the one the program keeps.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
    ::posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  }
  if (!directory.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t child;
  int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // Our writing end goes first, as the pipe reports no end while it is open. Reading comes before
  // waiting, since a child blocked on a full pipe would not exit.
  if (output) {
    ::close(pipe_ends[1]);
    if (error == 0) *output += read_to_end(pipe_ends[0]);
    ::close(pipe_ends[0]);
  }
  int status;
  if (error != 0 || !waited(child, status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Closes every descriptor from first on.
void close_from(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0u, 0) == 0) return;
  // Kernels before 5.9: one at a time, up to the limit.
  long most = ::sysconf(_SC_OPEN_MAX);
  // An unknown limit (-1), or one of 1048576 or more, is replaced by 65536 to keep the loop short;
  // 1024 is used as it is.
  long last = most > 0 && most < 1 << 20 ? most : 1 << 16;
  for (long handle = first; handle < last; ++handle) ::close(static_cast<int>(handle));
}

// The environment the child starts with: nothing of ours that names a
// place or a program, what says the language and the clock.
std::vector<std::string> child_environment(const Account& user) {
  std::vector<std::string> kept = {"HOME=" + (user.home.empty() ? std::string("/") : user.home), "USER=" + user.name,
                                   "LOGNAME=" + user.name, "PATH=/usr/local/bin:/usr/bin:/bin"};
  for (char** variable = environ; *variable; ++variable) {
    std::string_view text = *variable;
    std::string_view name = text.substr(0, text.find('='));
    if (name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_") || name == "TZ" || name == "TERM" ||
        name == "NO_COLOR" || name.starts_with("FAKETIME"))
      kept.emplace_back(text);
  }
  return kept;
}

// In the child, with the user's rights: the directory reached by its path
// and found to be the one open, then entered. The reason when not.
std::string entered(int directory, const std::string& path, const Account& user) {
  struct stat open_one, named_one;
  if (::fstat(directory, &open_one) != 0) return std::string("the board directory: ") + std::strerror(errno);
  if (path.empty()) {
    if (::fchdir(directory) != 0) return user.name + " cannot enter the board directory: " + std::strerror(errno);
    return "";
  }
  // Runs with the user's rights, so it also shows that the user can reach the path.
  if (::stat(path.c_str(), &named_one) != 0) return user.name + " cannot enter '" + path + "': " + std::strerror(errno);
  if (open_one.st_dev != named_one.st_dev || open_one.st_ino != named_one.st_ino)
    return "'" + path + "' was changed while it was opened: run the command again";
  // Entered by the descriptor, so that the directory compared is the one entered, whatever the
  // path leads to by now.
  if (::fchdir(directory) != 0) return user.name + " cannot enter '" + path + "': " + std::strerror(errno);
  return "";
}

// The child's answer whole after its length, or none.
void send_answer(int handle, int status, const std::string& answer) {
  // Sent as eight bytes in the machine's own order, which suits both ends as they are one program:
  // an answer of 5 bytes puts 13 in the pipe.
  std::uint64_t length = answer.size();
  try {
    write_all(handle, std::string_view(reinterpret_cast<const char*>(&length), sizeof length));
    write_all(handle, answer);
  } catch (...) {
    status = 1;
  }
  // Our parent's buffers and exit handlers are its own.
  ::_exit(status);
}

}  // namespace

std::string as_user(const Account& user, const Account& group, int directory, const std::string& path,
                    const std::function<std::string()>& work) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
  std::vector<std::string> environment = child_environment(user);
  // An ignored SIGCHLD, inherited from whoever started us, would reap the
  // child unseen.
  struct sigaction default_action = {};
  struct sigaction before_action = {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGCHLD, &default_action, &before_action);
  // The child's end is found by its signal, stopped or ended, on a
  // descriptor of our own: held until then, so that none is lost.
  sigset_t child_signal, before;
  ::sigemptyset(&child_signal);
  ::sigaddset(&child_signal, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child_signal, &before);
  int signals = ::signalfd(-1, &child_signal, SFD_CLOEXEC | SFD_NONBLOCK);
  // What is buffered is written once, by us, not again by the child.
  std::fflush(nullptr);
  // Without the signal descriptor no child is started, and both failures share the clean-up below.
  pid_t child = signals < 0 ? -1 : ::fork();
  if (child < 0) {
    int error = errno;
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    if (signals >= 0) ::close(signals);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGCHLD, &before_action, nullptr);
    throw std::runtime_error(std::string("no child process: ") + std::strerror(error));
  }
  if (child == 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGCHLD, &before_action, nullptr);
    // The answer's end and the board's stay, as 3 and 4; nothing else of ours.
    int above = std::max(pipe_ends[1], directory) + 1;
    // Both are first copied above the higher of the two. With the pipe at 4 and the directory at
    // 3, a dup2 straight onto 3 would close the directory before it was copied; here the copies
    // are made from 5 on.
    int answer_end = ::fcntl(pipe_ends[1], F_DUPFD, above);
    int board = directory < 0 ? -1 : ::fcntl(directory, F_DUPFD, above);
    if (answer_end < 0 || (directory >= 0 && board < 0) || ::dup2(answer_end, 3) < 0) ::_exit(1);
    answer_end = 3;
    if (board >= 0 && ::dup2(board, 4) < 0) ::_exit(1);
    if (board >= 0) board = 4;
    close_from(board >= 0 ? 5 : 4);
    ::clearenv();
    // putenv keeps the pointer, not a copy: the strings stay valid because the child leaves by
    // _exit, without destroying the vector.
    for (const std::string& variable : environment) ::putenv(const_cast<char*>(variable.c_str()));
    try {
      gid_t only = group.id;
      // The order matters: the groups are set while the rights to do so remain, and setuid comes
      // last because it gives them up. A failure throws before work runs.
      if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || ::setgroups(1, &only) != 0 || ::setgid(group.id) != 0 ||
          ::setuid(user.id) != 0)
        throw std::runtime_error("cannot take the rights of " + user.name + ":" + group.name + ": " +
                                 std::strerror(errno));
      if (board >= 0) {
        std::string why = entered(board, path, user);
        if (!why.empty()) throw std::runtime_error(why);
        ::close(board);
      }
      // work runs before send_answer is entered, so what it throws is caught below and its text
      // goes back with status 1.
      send_answer(answer_end, 0, work());
    } catch (const std::exception& error) {
      send_answer(answer_end, 1, error.what());
    }
    ::_exit(1);
  }
  ::close(pipe_ends[1]);
  // Read as the answers come, until the child's end closes, it stops or ends,
  // or the time is up.
  std::string received;
  std::string failure;
  bool reaped = false;
  int status = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(longest_work_seconds);
  bool open = true;
  // The pipe may close before the child is reaped or after, so both are waited for; a failure ends
  // the loop early.
  while (failure.empty() && (open || !reaped)) {
    pollfd waits[2] = {{pipe_ends[0], POLLIN, 0}, {signals, POLLIN, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A closed pipe would report its hang-up at every poll, so from then on only the signals are
    // waited for. Time already used up counts as a poll that returned 0.
    int ready = left.count() <= 0 ? 0 : ::poll(open ? waits : waits + 1, open ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      failure = "the work with the rights of " + user.name + " took over " + std::to_string(longest_work_seconds) +
                " seconds: it is ended";
      break;
    }
    if (open && (waits[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buffer[65536];
      ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        open = false;
      } else {
        received.append(buffer, static_cast<std::size_t>(count));
        if (received.size() > most_answer + sizeof(std::uint64_t))
          failure = "the work with the rights of " + user.name + " answered more than a board's work can";
      }
    }
    signalfd_siginfo info;
    // Emptied, not counted: pending signals of one kind merge into one, so waitid below is asked
    // for the child's state.
    while (::read(signals, &info, sizeof info) == sizeof info) {
    }
    siginfo_t state{};
    // With nothing to report, WNOHANG makes waitid return 0 as well; si_pid is then 0, and the
    // comparison tells the two apart.
    if (!reaped && ::waitid(P_PID, static_cast<id_t>(child), &state, WEXITED | WSTOPPED | WNOHANG) == 0 &&
        state.si_pid == child) {
      if (state.si_code == CLD_STOPPED || state.si_code == CLD_TRAPPED) {
        failure =
            "the work with the rights of " + user.name + " was stopped (by " + user.name + " or a signal): it is ended";
      } else {
        reaped = true;
        // For a child ended by a signal si_status is the signal's number, not an exit status, so
        // it becomes -1.
        status = state.si_code == CLD_EXITED ? state.si_status : -1;
      }
    }
  }
  ::close(pipe_ends[0]);
  // A reaped child must not be signalled, as its number may already belong to another process. One
  // not yet reaped is killed and then waited for, so that no zombie stays.
  if (!reaped) {
    ::kill(child, SIGKILL);
    int ignored;
    waited(child, ignored);
  }
  ::close(signals);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(SIGCHLD, &before_action, nullptr);
  // Thrown only now, when the child is gone and the descriptors and signal settings are put back.
  if (!failure.empty()) throw std::runtime_error(failure);
  // What comes back is the user's: its length must be the whole of it.
  std::uint64_t length = 0;
  bool whole = received.size() >= sizeof length;
  if (whole) std::memcpy(&length, received.data(), sizeof length);
  // Testing whole first keeps the subtraction from wrapping below zero: 13 bytes with a length of
  // 5 are whole, 12 are not.
  whole = whole && received.size() - sizeof length == length;
  std::string answer = whole ? received.substr(sizeof length) : "";
  if (status == 0 && whole) return answer;
  throw std::runtime_error(whole && !answer.empty() ? answer : "the work as " + user.name + " ended without an answer");
}

}  // namespace platform
