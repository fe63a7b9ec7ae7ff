// What will make a run of the pair go wrong or look wrong on a board.
#pragma once

#include <string>
#include <vector>

struct Finding {
  std::string file;  // name within the board directory
  int line = 0;      // counted from 1 as the programs count; 0: the whole file
  std::string text;
};

// Checks the board in the current directory, reading its files with the
// programs' own reader. An empty list: nothing is wrong.
std::vector<Finding> check_board();
