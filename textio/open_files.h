// What the end of a program needs from the text file layer: every file
// still open, and a checkpoint before each file step; and the files read so
// far, which no output may overwrite.
#pragma once

#include <string_view>

#include "platform/files.h"

// Closes every reader and writer still open, writing out buffered output.
// Errors on the way are of no use any more at the end and are dropped.
void close_all_files();

// The program's break check. The layer calls it before every open, line read
// or written and close; it returns only when no break is to be acted on.
using BreakCheck = void (*)();
void set_break_check(BreakCheck check);
void run_break_check();

// Bookkeeping for TextReader and TextWriter.
struct OpenFile {
  void (*close_quietly)(void* owner) = nullptr;
  void* owner = nullptr;
  OpenFile* previous = nullptr;
  OpenFile* next = nullptr;
};
void register_open_file(OpenFile& file);
void unregister_open_file(OpenFile& file);

// The files no output may write over (the guarantees of platform/files.h):
// every input the program has read, known by the file the reader opened;
// the program files, known by their names as well, for one missing now may
// be put there later and a screen written under its name would be taken
// for it (this program's own file platform::open_for_writing refuses). Only
// a path that names no file yet is followed link by link.
// opened: the file an input was opened as; a program file passes none.
void keep_from_output(std::string_view path, platform::FileIdentity opened = {});
// Keeps a program file of the pair by its name, in the current directory,
// where the hand-off starts it, and beside the running program, where the
// pair may have been started from.
void keep_program_from_output(std::string_view name);
// Whether a path opened for output would name one of them, by whatever
// spelling or link: target is the file it names, unknown where none yet.
bool kept_from_output(std::string_view path, platform::FileIdentity target);
