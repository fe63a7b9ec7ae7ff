/* The floor of a run: only the system work the pair cannot avoid, so that
   what the pair costs above it shows. Both input files are read in 512-byte
   blocks and a screen-sized file is written in 512-byte blocks, as the
   programs do. Failures are ignored: the floor is measured, never used. */
#ifndef SAGELET_BENCH_FLOOR_H
#define SAGELET_BENCH_FLOOR_H

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

enum { floor_block = 512 };

static void floor_read(const char* path) {
  char block[floor_block];
  int handle = open(path, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return;
  /* A short block is the last one of a file: no read of nothing after it. */
  while (read(handle, block, sizeof block) == (ssize_t)sizeof block) {
  }
  close(handle);
}

static void floor_write(const char* path, size_t size) {
  char block[floor_block];
  memset(block, '=', sizeof block);
  int handle = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) return;
  while (size > 0) {
    size_t part = size < sizeof block ? size : sizeof block;
    if (write(handle, block, part) != (ssize_t)part) break;
    size -= part;
  }
  close(handle);
}

static void floor_read_inputs(void) {
  floor_read("sagelet.cfg");
  floor_read("sagelet.dat");
}

#endif
