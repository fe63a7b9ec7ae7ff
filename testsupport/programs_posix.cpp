#include "testsupport/programs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "testsupport/child_posix.h"

namespace testsupport {

namespace {

using namespace std::chrono_literals;

int created(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
  return fd;
}

// The clock's environment and the options'. Under a tracer the leak checker
// of a sanitized build cannot run: it needs to trace the program itself.
std::vector<std::string> run_environment(const RunOptions& options) {
  std::vector<std::string> environment = frozen_clock_environment(options.frozen_time);
  if (!options.wrapper.empty()) {
    for (std::string& word : environment) {
      if (word.starts_with("ASAN_OPTIONS=")) word += ":detect_leaks=0";
    }
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  return environment;
}

// The wrapper with its tool found: the program's environment has no PATH
// to find it by.
std::vector<std::string> wrapper_words(const RunOptions& options) {
  std::vector<std::string> words = options.wrapper;
  if (!words.empty()) words.front() = child::find_command(words.front(), {});
  return words;
}

}  // namespace

RunResult run_redirected(const Board& board, std::string_view program, const RunOptions& options) {
  std::vector<std::string> argv = wrapper_words(options);
  argv.push_back(board / program);
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = run_environment(options);
  TempDir out;
  int output = created(out / "stdout");
  int errors = created(out / "stderr");
  StateTime began = faketime_state_now();
  pid_t pid = child::start(argv, environment, board.path(), output, errors);
  ::close(output);
  ::close(errors);
  RunResult result;
  result.status = child::wait(pid, 20s);
  remove_faketime_state(pid, began);
  result.output = read_file(out / "stdout").value_or("");
  result.errors = read_file(out / "stderr").value_or("");
  return result;
}

std::string program_command(std::string_view program, const RunOptions& options, std::string_view output_file) {
  // A shell that outlives the program removes what libfaketime leaves
  // behind after a hand-off; it learns the program's process from an inner
  // shell that notes its own and becomes the program, and notes it only
  // when no state of that number is there yet (an earlier process's, which
  // is not this run's to remove, and may be another user's). What the
  // clean-up says goes nowhere: the program's output is the test's. The
  // shell takes Ctrl-C as the program's business, and the program still
  // starts with Ctrl-C on.
  std::string command =
      R"sh(/bin/sh -c 'trap : INT; f=$(mktemp) || exit 125; /bin/sh -c ")sh"
      R"sh([ -e /dev/shm/faketime_shm_\$\$ ] || [ -e /dev/shm/sem.faketime_sem_\$\$ ] || echo \$\$ > \"\$0\"; )sh"
      R"sh(exec \"\$@\"" "$f" "$@"; s=$?; { read p < "$f"; rm -f "$f"; )sh"
      R"sh([ -z "$p" ] || rm -f "/dev/shm/faketime_shm_$p" "/dev/shm/sem.faketime_sem_$p"; } 2>/dev/null; exit $s' sh )sh"
      "/usr/bin/env -i";
  // Appended piece by piece: GCC 12 warns falsely of overlap (-Wrestrict)
  // on " " + a temporary string.
  auto append_word = [&command](std::string_view word) {
    command += ' ';
    command += shell_quoted(word);
  };
  for (const std::string& word : run_environment(options)) append_word(word);
  for (const std::string& word : wrapper_words(options)) append_word(word);
  command += " ./";
  command += program;
  for (const std::string& word : options.arguments) append_word(word);
  if (!output_file.empty()) {
    command += " >";
    append_word(output_file);
  }
  return command;
}

}  // namespace testsupport
