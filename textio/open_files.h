// What the end of a program needs from the text file layer: every file
// still open, and a checkpoint before each file step; and the files read so
// far, which no output may overwrite.
#pragma once

#include <string_view>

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

// The files the program has read, and any other it needs whole (the program
// it hands over to). A path opened for output must name none of them: a
// screen path that names one, by whatever spelling or link, would destroy
// it. The paths are looked up again at each test, so a file removed since
// can never be mistaken for another.
void remember_input(std::string_view path);
// A program file, kept by its name as well: one missing now may be put
// there later, and a screen written under its name would be taken for it.
void keep_program(std::string_view path);
bool names_an_input(std::string_view path);
