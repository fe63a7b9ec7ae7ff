#include "testsupport/frozen_clock.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "testsupport/missing_tool.h"

#if !defined(SAGELET_FAKETIME_LIBRARY) || !defined(SAGELET_PRELOADED_CLOCK)
#error "SAGELET_FAKETIME_LIBRARY must name libfaketime and SAGELET_PRELOADED_CLOCK how to preload it, or be empty"
#endif

namespace testsupport {

std::vector<std::string> frozen_clock_environment(std::string_view time) {
  expect_label("program", "libfaketime");
  if (::access(SAGELET_FAKETIME_LIBRARY, R_OK) != 0) {
    throw MissingTool("libfaketime.so.1, to freeze the clock (Debian's faketime)");
  }
  std::vector<std::string> environment{"TZ=UTC", "LD_PRELOAD=" SAGELET_PRELOADED_CLOCK,
                                       "FAKETIME=" + std::string(time)};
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

std::vector<std::string> frozen_clock(std::string_view time_of_day) {
  return frozen_clock_environment("2024-03-01 " + std::string(time_of_day));
}

std::string without_faketime_state(std::string_view environment) {
  std::string out;
  while (!environment.empty()) {
    std::string_view word = environment.substr(0, environment.find('\0'));
    if (word.substr(0, 16) != "FAKETIME_SHARED=") out += std::string(word) + '\0';
    environment.remove_prefix(std::min(environment.size(), word.size() + 1));
  }
  return out;
}

StateTime faketime_state_now() {
  // The coarse clock: a file's times come from it, so a file made after
  // this moment is never stamped before it.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void remove_faketime_state(int pid, StateTime run_began) {
  for (const std::string& name :
       {"/dev/shm/faketime_shm_" + std::to_string(pid), "/dev/shm/sem.faketime_sem_" + std::to_string(pid)}) {
    struct stat facts {};
    if (::lstat(name.c_str(), &facts) != 0) continue;
    StateTime changed = std::chrono::seconds(facts.st_ctim.tv_sec) + std::chrono::nanoseconds(facts.st_ctim.tv_nsec);
    if (changed >= run_began) ::unlink(name.c_str());
  }
}

}  // namespace testsupport
