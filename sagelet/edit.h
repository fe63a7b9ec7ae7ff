// sagelet edit: a board's tips, or its settings, edited as UTF-8 text in
// the sysop's own editor, checked before they are saved, and written back
// whole in the board's form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sagelet/board_access.h"
#include "sagelet/findings.h"

namespace sagelet {

enum class EditedFile { tips, config };

// Names the file: sagelet.dat or sagelet.cfg.
std::string_view edited_file_name(EditedFile which);

// Makes the text the editor is given for the file's bytes: UTF-8 lines ended by
// line_end, the rules in a comment at the top, and one block for each tip
// (or setting) under a comment line that names it. board names the board
// directory in that comment.
std::string editable_text(EditedFile which, std::string_view bytes, std::string_view line_end = "\n",
                          std::string_view board = "");

// What saving the text the editor left would write in place of old_bytes.
struct SavedForm {
  std::string bytes;              // code page 437, CR LF, the old bytes from a 0x1A on after them
  std::vector<Finding> findings;  // what is wrong with the text, and the characters written otherwise
  bool loses_text = false;        // saving despite the errors would drop some of the text
};
SavedForm saved_form(EditedFile which, std::string_view text, std::string_view old_bytes);

// The board work: each reads or writes the board's file in the current
// directory and nothing else, so that it may run with the rights of the
// board's owner. for_root: we run as root, and follow a link only to a
// file of the board owner's, as fix does.

// The file's bytes; nullopt when it is missing. Raises std::runtime_error
// with the reason it must be left as it is.
std::optional<std::string> read_edited_file(EditedFile which, bool for_root);

// Checks the bytes saving would write as sagelet check does; gives back
// what it finds: over-long tip lines (errors here), tabs and control bytes;
// in the settings, the screen paths as the owner may write them.
std::vector<Finding> check_saved_bytes(EditedFile which, std::string_view bytes);

struct SaveResult {
  bool saved = false;        // false: the file no longer holds old_bytes, and nothing was written
  std::string shown_target;  // for a link, the file at its end as a sysop names it; else ""
};
// Puts bytes in place of the file whole, the old file kept as NAME~, when
// it still holds old_bytes. Raises std::runtime_error when that fails,
// with the file left as it was.
SaveResult save_edited_file(EditedFile which, std::string_view old_bytes, std::string_view bytes, bool for_root);

// Runs the command on the board open_board opened, whose files it names
// after prefix; returns the exit status.
int edit_board(EditedFile which, const std::string& prefix, const OpenBoard& board);

}  // namespace sagelet
