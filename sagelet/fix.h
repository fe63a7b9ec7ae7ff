// A board's edited files made into what the programs read: CR LF line
// ends and code page 437 text.
#pragma once

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sagelet {

// How fix reads UTF-8 text: as the characters it holds; as code page 437
// that Windows-1252 took it for (Notepad opens a board's file so), each
// character turned back into its byte; or, where every character could be
// that, neither until the sysop says which.
enum class Reading { as_utf8, from_1252, ask };

struct FileFix {
  std::string fixed;                // the file's new bytes
  std::string utf16;                // "UTF-16 LE" or "UTF-16 BE": the text read as such; "" for none
  bool looks_1252 = false;          // Reading::ask: the text reads as code page 437 taken for 1252; nothing done
  std::size_t characters = 0;       // characters beyond ASCII written as code page 437
  std::size_t line_ends = 0;        // LF alone made CR LF
  std::size_t converted_lines = 0;  // lines turned from UTF-8 into CP437
  bool byte_order_mark = false;     // a UTF-8 mark at the start, dropped
  struct Replacement {
    int line;               // from 1, as the converted file counts
    std::string character;  // UTF-8, as it stood
    std::string written;    // the CP437 bytes put in its place
    bool lost = false;      // no closest form either: written as "?"
  };
  std::vector<Replacement> replacements;  // characters CP437 lacks
  bool changed() const { return line_ends || converted_lines || byte_order_mark || !utf16.empty(); }
};

// The conversion of one file's bytes: the line ends of all lines, the text
// of the first text_lines, read as reading says. UTF-16 with its byte order
// mark is read as the UTF-8 it stands for. Bytes after a 0x1A, which the
// programs never read, stay as they are. Raises std::runtime_error where
// the file cannot be read so: UTF-16 of an odd length; Reading::from_1252
// and a character that Windows-1252 makes of no code page 437 byte.
FileFix fix_bytes(std::string_view bytes, int text_lines = INT_MAX, Reading reading = Reading::as_utf8);

// UTF-16 text with its byte order mark as UTF-8 (an unpaired surrogate
// becoming U+FFFD), and its name, "UTF-16 LE" or "UTF-16 BE"; nullopt for
// bytes without the mark. Raises std::runtime_error for an odd length.
std::optional<std::pair<std::string, std::string>> from_utf16(std::string_view bytes);

// One line of UTF-8 text as CP437, each character the code page lacks
// replaced by its closest form and listed (line: its number, from 1).
std::string to_cp437(std::string_view text, int line, std::vector<FileFix::Replacement>& replacements);

// "U+2014" for a UTF-8 character; its number.
std::string code_point(std::string_view character);
char32_t code_point_value(std::string_view character);

// The whole file; raises std::runtime_error "PATH: cannot be read".
std::string read_whole(const std::string& path);

// The file that changing a board's file changes, as fix and edit change it.
struct ChangeableFile {
  std::string path;          // the name, or for a link the file at its end
  std::string shown_target;  // for a link, that file as a sysop names it (from /); else ""
};

// The board's file name in the current directory: nullopt when it is
// missing. Raises std::runtime_error with the reason it must be left as it
// is: no regular file, too big for a board's file, or (for_root: run as
// root) a link to a file that is not the board owner's.
std::optional<ChangeableFile> changeable_board_file(std::string_view name, bool for_root);

// Fixes sagelet.cfg and sagelet.dat in the current directory (only lists
// what it would do with dry_run), reporting each file in one line with file
// names after prefix, and with verbose each character replaced too. A
// changed file is kept as NAME~ and replaced whole. for_root: a link is
// followed only to a file of the board directory's owner. The exit status.
// reading: how UTF-8 text is read (Reading::ask: text that could be code
// page 437 taken for Windows-1252 is left as it is, and the status is 1).
int fix_board(const std::string& prefix, bool dry_run, bool for_root, bool verbose = false,
              Reading reading = Reading::ask);

}  // namespace sagelet
