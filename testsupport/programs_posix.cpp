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

}  // namespace

RunResult run_redirected(const Board& board, std::string_view program, const RunOptions& options) {
  std::vector<std::string> argv{board / program};
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = frozen_clock_environment(options.frozen_time);
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  TempDir out;
  int output = created(out / "stdout");
  int errors = created(out / "stderr");
  pid_t pid = child::start(argv, environment, board.path(), output, errors);
  ::close(output);
  ::close(errors);
  RunResult result;
  result.status = child::wait(pid, 20s);
  remove_faketime_state(pid);
  result.output = read_file(out / "stdout").value_or("");
  result.errors = read_file(out / "stderr").value_or("");
  return result;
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
  for (const std::string& word : frozen_clock_environment(options.frozen_time)) command += " " + shell_quoted(word);
  for (const std::string& word : options.environment) command += " " + shell_quoted(word);
  command += " ./" + std::string(program);
  for (const std::string& word : options.arguments) command += " " + shell_quoted(word);
  if (!output_file.empty()) command += " > " + shell_quoted(output_file);
  return command;
}

}  // namespace testsupport
