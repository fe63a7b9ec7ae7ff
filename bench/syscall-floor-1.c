/* The system-call floor of SGLT10-1: its calls up to the plain screen, then
   the checks of the next program and the hand-off to syscall-floor-2. */
#include "syscall-floor.h"

extern char** environ;

/* The hand-off's checks of the next program (a program, not the running
   one) and the hand-off itself. */
static void syscall_floor_hand_over(const char* program) {
  char directory[256];
  char path[PATH_MAX];
  if (!getcwd(directory, sizeof directory)) return;
  snprintf(path, sizeof path, "%s/%s", directory, program);
  char header[28];
  struct stat status;
  int handle = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return;
  read(handle, header, sizeof header);
  fstat(handle, &status);
  close(handle);
  access(path, X_OK);
  handle = open("/proc/self/exe", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  fstat(handle, &status);
  close(handle);
  char* arguments[] = {path, NULL};
  execve(path, arguments, environ);
}

int main(void) {
  syscall_floor_start();
  syscall_floor_say("The first line of the greeting, as long as its own\r\n");
  syscall_floor_say("The second line of the greeting, as long too.\r\n");
  syscall_floor_load();
  syscall_floor_say("Generating MONO screen.\r\n");
  syscall_floor_write("syscall-floor-1.out", "syscall-floor-2", 577);
  syscall_floor_hand_over("syscall-floor-2");
  return 0; /* no syscall-floor-2: stopped before the hand-off */
}
