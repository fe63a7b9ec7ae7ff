/* The system-call floor of a run: the system calls one run of the pair
   makes, in its order, and nothing else, so that what the pair costs above
   the calls it makes shows apart from what the calls cost. Each function
   stands for one step of the pair and names it. Failures are ignored: the
   floor is measured, never used. scripts/bench checks that it makes the
   pair's calls, name by name. */
#ifndef SAGELET_BENCH_SYSCALL_FLOOR_H
#define SAGELET_BENCH_SYSCALL_FLOOR_H

#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { syscall_floor_block = 512 };

static void syscall_floor_on_signal(int number) { (void)number; }

/* The heap's first block (getrandom and brk), which the pair's runtime
   takes as it starts; kept, so that the compiler keeps the allocation. */
void* syscall_floor_heap;

/* The break key's handler, the handlers of the ending signals with the
   handled ones held back meanwhile, and the question whether the console's
   terminal is ours. */
static void syscall_floor_signals(void) {
  static const int ending[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGTSTP, SIGCONT};
  struct sigaction action = {0};
  struct sigaction old;
  sigaction(SIGINT, NULL, &old);
  action.sa_handler = syscall_floor_on_signal;
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, NULL);
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  int held_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE,
                        SIGALRM, SIGTERM, SIGCONT, SIGTSTP, SIGTTOU, SIGXCPU};
  for (size_t i = 0; i < sizeof held_signals / sizeof held_signals[0]; ++i) sigaddset(&held, held_signals[i]);
  sigprocmask(SIG_BLOCK, &held, &before);
  action.sa_mask = held;
  for (size_t i = 0; i < sizeof ending / sizeof ending[0]; ++i) sigaction(ending[i], &action, &old);
  tcgetpgrp(STDOUT_FILENO);
  sigprocmask(SIG_SETMASK, &before, NULL);
}

/* Whether input and output are a terminal. */
static void syscall_floor_console(void) {
  isatty(STDIN_FILENO);
  isatty(STDOUT_FILENO);
}

static void syscall_floor_say(const char* line) { write(STDOUT_FILENO, line, strlen(line)); }

/* An input read in blocks after making sure it is no directory. */
static void syscall_floor_read(const char* path) {
  char block[syscall_floor_block];
  int handle = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) return;
  struct stat status;
  fstat(handle, &status);
  while (read(handle, block, sizeof block) == (ssize_t)sizeof block) {
  }
  close(handle);
}

static void syscall_floor_read_inputs(void) {
  syscall_floor_read("sagelet.cfg");
  syscall_floor_read("sagelet.dat");
}

/* The local hour, through the C library's time zone. */
static void syscall_floor_clock(void) {
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
}

/* A name in the current directory followed as a link, SIZE bytes at most. */
static void syscall_floor_follow(const char* name, size_t size) {
  char directory[PATH_MAX];
  char whole[2 * PATH_MAX];
  char link[PATH_MAX];
  if (!getcwd(directory, 1024)) return;
  snprintf(whole, sizeof whole, "%s/%s", directory, name);
  readlink(whole, link, size);
}

/* The screen's target looked at: a new one followed link by link, and the
   other program beside the running one followed from the root; an old one
   checked to be neither program file of the pair's, and open to its writer.
   OWN is the running program's directory. Gives back whether a file stands
   there, and in *OLD its handle. */
static int syscall_floor_target(const char* path, const char* other_program, const char* own, struct statx* target,
                                int* old) {
  char beside[2 * PATH_MAX];
  snprintf(beside, sizeof beside, "%s/%s", own, other_program);
  if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, target) != 0) {
    char link[PATH_MAX];
    syscall_floor_follow(other_program, 1023);
    syscall_floor_follow(path, 1023);
    syscall_floor_follow(path, 4095);
    for (const char* slash = strchr(beside + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
      char prefix[2 * PATH_MAX];
      snprintf(prefix, sizeof prefix, "%.*s", (int)(slash - beside), beside);
      readlink(prefix, link, 1023);
    }
    readlink(beside, link, 1023);
    syscall_floor_follow(path, 1023);
    syscall_floor_follow(path, 4095);
    return 0;
  }
  struct stat program;
  stat(other_program, &program);
  stat(beside, &program);
  *old = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  geteuid();
  return 1;
}

/* A screen-sized file written with no name and linked in when complete: at
   its path where there was none, else under a hidden name renamed over the
   old one. */
static void syscall_floor_write(const char* path, const char* other_program, size_t size) {
  char own[PATH_MAX] = "";
  ssize_t got = readlink("/proc/self/exe", own, 256);
  if (got > 0) own[got] = '\0';
  char* last = strrchr(own, '/');
  if (last) *last = '\0';
  struct sigaction ignored = {0};
  ignored.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignored, NULL);
  struct statx target;
  int old = -1;
  int there = syscall_floor_target(path, other_program, own, &target, &old);
  access("/proc/self/fd", X_OK);
  int handle = open(".", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_TMPFILE, there ? 0600 : 0666);
  if (handle < 0) return;
  if (there) {
    fchown(handle, target.stx_uid, target.stx_gid);
    fchmod(handle, 0644);
    close(old);
  }
  char block[syscall_floor_block];
  memset(block, '=', sizeof block);
  while (size > 0) {
    size_t part = size < sizeof block ? size : sizeof block;
    if (write(handle, block, part) != (ssize_t)part) break;
    size -= part;
  }
  char unnamed[64];
  snprintf(unnamed, sizeof unnamed, "/proc/self/fd/%d", handle);
  char hidden[PATH_MAX];
  snprintf(hidden, sizeof hidden, ".%s.XXXXXX", path);
  linkat(AT_FDCWD, unnamed, AT_FDCWD, there ? hidden : path, AT_SYMLINK_FOLLOW);
  close(handle);
  if (there) rename(hidden, path);
}

/* A program's start: the heap, the signals, the console. */
static void syscall_floor_start(void) {
  syscall_floor_heap = malloc(64);
  syscall_floor_signals();
  syscall_floor_console();
}

/* What a program reads before its screen: the inputs and the clock. */
static void syscall_floor_load(void) {
  syscall_floor_read_inputs();
  syscall_floor_clock();
}

#endif
