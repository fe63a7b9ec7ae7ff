/*
 * Builds the boards that tests run against: a temporary directory with a configuration, a tips
 * file and copies of built programs. The contents are either generated here or read from the
 * source tree's example directory, and the constructors put them in place through write().
 * Programs are copied in, so a test can alter its board without touching the build.
 */
#include "testsupport/board.h"

#ifndef SAGELET_SOURCE_DIR
#error "SAGELET_SOURCE_DIR must name the source tree"
#endif
#ifndef SAGELET_BIN_DIR
#error "SAGELET_BIN_DIR must name the directory of the built programs"
#endif

namespace testsupport {

namespace fs = std::filesystem;

std::string config_bytes(const BoardFiles& files) {
  return crlf_lines({files.bbs_name, "reserved", files.plain_screen_path, files.ansi_screen_path});
}

const std::vector<std::string>& sample_tip_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> lines;
    for (int n = 1; n <= 36; ++n) {
      int tip = (n - 1) / 3 + 1;
      int line = (n - 1) % 3 + 1;
      lines.push_back("Tip " + std::to_string(tip) + ", line " + std::to_string(line) + ": " +
                      std::string(static_cast<std::size_t>(n % 7) * 5, '-') + " end");
    }
    // Exactly 76 bytes, longer than 76 (cut), and a caf\x82 of code page 437.
    lines[0] = "Read the bulletins before you post; most questions are answered there first.";
    lines[1] = "Download with a resuming protocol such as Zmodem: a dropped line costs you nothing at all, ever.";
    lines[2] = "Meet at the caf\x82 on Fridays.";
    lines[34] = "";
    return lines;
  }();
  return texts;
}

std::string sample_tips_bytes() { return crlf_lines(sample_tip_texts()); }

std::string example_file(std::string_view name) {
  // When read_file gives nothing, the result is an empty string, not an error.
  return read_file(fs::path(SAGELET_SOURCE_DIR) / "example" / std::string(name)).value_or("");
}

std::string example_tip_line(int n) {
  std::string tips = example_file("sagelet.dat");
  std::size_t start = 0;
  // Jumps past n - 1 line ends, two for n = 3. n must name a line the file has, since the CR LF is
  // taken to be found.
  for (int i = 1; i < n; ++i) start = tips.find("\r\n", start) + 2;
  return tips.substr(start, tips.find("\r\n", start) - start);
}

fs::path built_program(std::string_view name) { return fs::path(SAGELET_BIN_DIR) / std::string(name); }

Board::Board() : Board(config_bytes(), sample_tips_bytes()) {}

Board::Board(std::optional<std::string> config, std::optional<std::string> tips, bool with_programs) {
  // Tests the optional, not its text: an empty string is still written, unlike nullopt.
  if (config) write("sagelet.cfg", *config);
  if (tips) write("sagelet.dat", *tips);
  if (with_programs) {
    for (std::string_view program : {plain_program, ansi_program}) {
      fs::copy_file(built_program(program), dir_ / program, fs::copy_options::overwrite_existing);
      fs::permissions(dir_ / program, fs::perms::owner_all);
    }
  }
}

// The copy keeps the built program's permissions, so that another user may
// run it when a test lets them into the board.
Board::Board(ExampleBoard) : Board(example_file("sagelet.cfg"), example_file("sagelet.dat"), false) {
  // The false above skips the loop over both programs, so plain_program stays out of this board.
  fs::copy_file(built_program(ansi_program), dir_ / ansi_program);
}

bool Board::exists(std::string_view name) const {
  std::error_code ignored;
  // Does not follow links, so a dangling link counts as existing. So does a name whose lookup
  // fails for a reason other than absence: its type is then none.
  return fs::symlink_status(dir_ / name, ignored).type() != fs::file_type::not_found;
}

void Board::write(std::string_view name, std::string_view bytes, bool executable) const {
  write_file(dir_ / name, bytes, executable);
}

// A name that is not there is no error, which make_fifo relies on.
void Board::remove(std::string_view name) const { fs::remove(dir_ / name); }

void Board::write_screens_that_start_like_programs() const {
  write("plain.asc", "MZ: yesterday's screen, which no program is, however long its first line runs\r\n", true);
  // The literal is split because E is a hexadecimal digit and would be read as part of the \x7f
  // escape.
  write("ansi.ans",
        "\x7f"
        "ELF and #!: yesterday's screen\r\n",
        true);
}

}  // namespace testsupport
