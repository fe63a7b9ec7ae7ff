// A board edited on Linux made into what the programs read: CR LF line
// ends and code page 437 text.
#pragma once

#include <climits>
#include <string>
#include <string_view>
#include <vector>

struct FileFix {
  std::string fixed;                 // the file's new bytes
  std::size_t line_ends = 0;         // LF alone made CR LF
  std::size_t converted_lines = 0;   // lines turned from UTF-8 into CP437
  bool byte_order_mark = false;      // a UTF-8 mark at the start, dropped
  struct Replacement {
    int line;                        // from 1, as the converted file counts
    std::string character;           // UTF-8, as it stood
    std::string written;             // the CP437 bytes put in its place
  };
  std::vector<Replacement> replacements;  // characters CP437 lacks
  bool changed() const { return line_ends || converted_lines || byte_order_mark; }
};

// The conversion of one file's bytes: the line ends of all lines, the text
// of the first text_lines. Bytes after a 0x1A, which the programs never
// read, stay as they are.
FileFix fix_bytes(std::string_view bytes, int text_lines = INT_MAX);

// Fixes sagelet.cfg and sagelet.dat in the current directory (only lists
// what it would do with dry_run), reporting with file names after prefix.
// A changed file is kept as NAME~ and replaced whole. for_root: a link is
// followed only to a file of the board directory's owner. The exit status.
int fix_board(const std::string& prefix, bool dry_run, bool for_root);
