// Boards in temporary directories: the two files a sysop keeps and the
// programs beside them, as the tests need them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/test_files.h"
#include "textio/program_files.h"

namespace testsupport {

struct BoardFiles {
  std::string bbs_name = "Harbour Lights BBS";
  std::string plain_screen_path = "plain.asc";
  std::string ansi_screen_path = "ansi.ans";
};

// sagelet.cfg of four CR LF lines.
std::string config_bytes(const BoardFiles& files = {});
// 36 tip lines of the tips file, each distinct; some shorter and some longer
// than 76 bytes, one of 76 exactly, one holding bytes above 127.
const std::vector<std::string>& sample_tip_texts();
std::string sample_tips_bytes();

// The sample board's files as they are in the source tree (example/).
std::string example_file(std::string_view name);
// Line n (from 1) of the sample tips file, without its line end.
std::string example_tip_line(int n);

// The built programs, by file name ("SGLT10-1.EXE").
// plain_program and ansi_program name them (textio/program_files.h).
std::filesystem::path built_program(std::string_view name);

// Asks for the sample board of the source tree.
struct ExampleBoard {};
inline constexpr ExampleBoard example_board{};

// A temporary board directory. Tests change it as they need before a run.
class Board {
 public:
  // The test board: config_bytes(), sample_tips_bytes() and copies of
  // both programs.
  Board();
  // The given files; nullopt leaves a file out.
  Board(std::optional<std::string> config, std::optional<std::string> tips, bool with_programs = true);
  // The sample board of the source tree, as a sysop sets it up: its two
  // files and a copy of SGLT10-2.EXE, for SGLT10-1.EXE to hand over to.
  explicit Board(ExampleBoard);

  const std::string& path() const { return dir_.path(); }
  std::string operator/(std::string_view name) const { return dir_ / name; }
  std::optional<std::string> read(std::string_view name) const { return read_file(dir_ / name); }
  bool exists(std::string_view name) const;
  void write(std::string_view name, std::string_view bytes, bool executable = false) const;
  void remove(std::string_view name) const;
  // A FIFO in place of the file (POSIX: fifo_posix.cpp).
  void make_fifo(std::string_view name) const;
  // Writes old screens, executable as on a FAT medium, whose first bytes
  // are those of programs ("MZ", "\x7f" "ELF", "#!"), though by their headers
  // they are none: what the guard against writing over a program passes.
  void write_screens_that_start_like_programs() const;

 private:
  TempDir dir_;
};

}  // namespace testsupport
