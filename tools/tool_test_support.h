// Boards in temporary directories and the programs run on them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/harness.h"

// A board directory: the sample board's two files and a copy of SGLT10-2.EXE.
struct TempBoard {
  TempBoard();

  std::string file(std::string_view name) const { return path + "/" + std::string(name); }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool has(std::string_view name) const;

  harness::TempDir directory;
  std::string path = directory.path().string();
};

// A new empty directory, removed with everything in it at the end.
struct TempDirectory {
  harness::TempDir directory;
  std::string path = directory.path().string();
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);

// The sample board's files as they are in the source tree.
std::string example_file(std::string_view name);
// Line n (from 1) of the sample tips file, without its line end.
std::string example_tip_line(int n);


struct RunResult {
  int status = -1;     // exit status, or -1 when it did not exit
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs the words as a command in the directory, input from /dev/null.
// Environment entries are NAME=VALUE to set, or -NAME to unset.
RunResult run(const std::vector<std::string>& words, const std::string& directory = ".",
              const std::vector<std::string>& environment = {});

// The same on a new pseudo-terminal of 80 by 25; output and errors both
// arrive as output.
RunResult run_on_terminal(const std::vector<std::string>& words, const std::vector<std::string>& environment = {});

// The full name of a program found on PATH, or "" when there is none.
std::string program_on_path(const std::string& name);

// Environment settings that freeze the clock at that local time of day.
std::vector<std::string> frozen_clock(std::string_view time_of_day);
