// sagelet edit: the board's files edited as UTF-8 text in the sysop's own
// editor, checked, and saved back in the board's form.
#include "sagelet/edit.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "testsupport/accounts.h"
#include "testsupport/board.h"
#include "testsupport/expected_screens.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "testsupport/tmux_terminal.h"

namespace sagelet {

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

// The sample board's 36 tip lines, in code page 437.
const std::vector<std::string>& example_tips() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> split = expected::split_lines(example_file("sagelet.dat"));
    split.pop_back();  // what follows the last CR LF: nothing
    return split;
  }();
  return lines;
}

// The sample board's tips with line n (from 1) replaced.
std::string tips_with(int n, const std::string& line) {
  std::vector<std::string> lines = example_tips();
  lines.at(static_cast<std::size_t>(n - 1)) = line;
  return crlf_lines(lines);
}

// Small editors: shell scripts that do to the file what a sysop would.
class Editors {
 public:
  // A script that runs body with the copy's name in $1 (set -e).
  std::string script(std::string_view name, std::string_view body) const {
    std::string path = dir_ / name;
    write_file(path, "#!/bin/sh\nset -e\n" + std::string(body) + "\n", true);
    return path;
  }
  // Line old of the text becomes new (both whole lines, UTF-8).
  std::string replacing(std::string_view name, std::string_view old_line, std::string_view new_line) const {
    return script(name, "OLD=" + shell_quoted(old_line) + " NEW=" + shell_quoted(new_line) + " awk " + replace_program +
                            " \"$1\" > \"$1.new\"\nmv \"$1.new\" \"$1\"");
  }
  // A new line after the line after_line.
  std::string adding(std::string_view name, std::string_view after_line, std::string_view new_line) const {
    return script(name, "AFTER=" + shell_quoted(after_line) + " NEW=" + shell_quoted(new_line) + " awk " + add_program +
                            " \"$1\" > \"$1.new\"\nmv \"$1.new\" \"$1\"");
  }
  const std::string& path() const { return dir_.path(); }

 private:
  static inline const std::string replace_program = "'$0 == ENVIRON[\"OLD\"] { $0 = ENVIRON[\"NEW\"] } { print }'";
  static inline const std::string add_program = "'{ print } $0 == ENVIRON[\"AFTER\"] { print ENVIRON[\"NEW\"] }'";
  TempDir dir_;
};

// The copies the editor works on go here, where a test can look for them.
struct EditRun {
  TempDir copies;

  RunResult edit(const Board& board, const std::string& editor, const std::vector<std::string>& options = {},
                 std::vector<std::string> environment = {}) const {
    std::vector<std::string> words = {SAGELET_TOOL, "edit"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(board.path());
    environment.insert(environment.begin(), {"EDITOR=" + editor, "-VISUAL", "TMPDIR=" + copies.path(), "NO_COLOR=1"});
    return run(words, ".", environment);
  }
  // The copies left behind: the text the sysop typed, where it was not saved.
  std::vector<std::string> kept() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(copies.path()))
      if (entry.is_regular_file()) found.push_back(read_file(entry.path()).value_or(""));
    return found;
  }
};

struct Stamp {
  ino_t inode;
  timespec modified;
  bool operator==(const Stamp& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

Stamp stamp(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return {info.st_ino, info.st_mtim};
}

// ---- The text and the bytes saved from it.

// Whatever the file was, the text of it, saved unchanged, is the file in
// the board's form: the same bytes where it was in that form already.
TEST(EditText, SavedUnchangedGivesTheFileInTheBoardsForm) {
  struct Case {
    const char* what;
    EditedFile file;
    std::string bytes;
    std::string saved;
  };
  std::vector<std::string> seven(example_tips().begin(), example_tips().begin() + 7);
  std::vector<std::string> all_36 = example_tips();
  std::vector<std::string> forty = example_tips();
  forty.insert(forty.end(), {"spare tip", "", "#7 spare", "caf\x82"});
  std::vector<std::string> hashes = example_tips();
  hashes[0] = "#1 rule: be kind";
  hashes[1] = "\\# is no comment";
  hashes[2] = "\\\\#";
  std::vector<std::string> linux_tips = example_tips();
  linux_tips[3] = "It\xE2\x80\x99s caf\xC3\xA9 time \xE2\x80\x94 at \xC2\xBD price";
  std::vector<std::string> linux_saved = example_tips();
  linux_saved[3] = "It's caf\x82 time - at \xAB price";
  std::string lf_tips;
  for (const std::string& line : linux_tips) lf_tips += line + "\n";
  const Case cases[] = {
      {"the sample board", EditedFile::tips, example_file("sagelet.dat"), example_file("sagelet.dat")},
      {"code page 437 art and control bytes", EditedFile::tips,
       tips_with(2, "\xC9\xCD\xBB \x1B[1mBold\x1B[0m\ttab \xB0\xB1\xB2"),
       tips_with(2, "\xC9\xCD\xBB \x1B[1mBold\x1B[0m\ttab \xB0\xB1\xB2")},
      {"lines that start with #", EditedFile::tips, crlf_lines(hashes), crlf_lines(hashes)},
      {"seven lines: the rest blank", EditedFile::tips, crlf_lines(seven),
       crlf_lines(seven) + crlf_lines(std::vector<std::string>(29, ""))},
      {"lines no run reads stay after tip 12", EditedFile::tips, crlf_lines(forty), crlf_lines(forty)},
      {"the bytes from a 0x1A stay", EditedFile::tips,
       crlf_lines(all_36) + "\x1A"
                            "after\n\xE2\x80\x94",
       crlf_lines(all_36) + "\x1A"
                            "after\n\xE2\x80\x94"},
      {"a 0x1A inside line 20", EditedFile::tips,
       crlf_lines(std::vector<std::string>(all_36.begin(), all_36.begin() + 19)) + "half\x1A rest",
       crlf_lines(std::vector<std::string>(all_36.begin(), all_36.begin() + 19)) + "half\r\n" +
           crlf_lines(std::vector<std::string>(16, "")) + "\x1A rest"},
      {"LF line ends and UTF-8 from a Linux editor", EditedFile::tips, lf_tips, crlf_lines(linux_saved)},
      {"a byte order mark", EditedFile::tips, "\xEF\xBB\xBF" + example_file("sagelet.dat"),
       example_file("sagelet.dat")},
      {"the settings", EditedFile::config, example_file("sagelet.cfg"), example_file("sagelet.cfg")},
      {"the board name in UTF-8, file names of any bytes", EditedFile::config,
       "Caf\xC3\xA9 \xE2\x80\x9CHarbour\xE2\x80\x9D\nf\xC3\xBCr\r\n\xD1\x8D.asc\r\npl\x82.ans\r\nnever read "
       "\xC3\xA9\r\n",
       "Caf\x82 \"Harbour\"\r\nf\xC3\xBCr\r\n\xD1\x8D.asc\r\npl\x82.ans\r\nnever read \xC3\xA9\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = editable_text(c.file, c.bytes);
    SavedForm form = saved_form(c.file, text, c.bytes);
    EXPECT_EQ(form.bytes, c.saved);
    for (const Finding& finding : form.findings) EXPECT_EQ(finding.severity, Severity::warning) << finding.text;
    EXPECT_FALSE(form.loses_text);
  }
}

TEST(EditText, ShowsEachTipUnderItsQuarterHoursAndTheRulesAtTheTop) {
  std::string text = editable_text(EditedFile::tips, example_file("sagelet.dat"), "\r\n", "/srv/bbs/tips");
  EXPECT_TRUE(text.starts_with("# The tips of sagelet.dat in /srv/bbs/tips, saved in code page 437 with CR LF\r\n"))
      << text;
  EXPECT_NE(text.find("# 12 tips of 3 lines, each under its \"# Tip\" line: keep every line (an empty\r\n"
                      "# one shows blank); a line shows at most 76 characters.\r\n"),
            std::string::npos);
  EXPECT_NE(
      text.find("#\r\n# Tip 5: 01:00-01:15, 04:00-04:15, 07:00-07:15, 10:00-10:15,\r\n"
                "#        13:00-13:15, 16:00-16:15, 19:00-19:15, 22:00-22:15\r\n" +
                example_tips()[12] + "\r\n" + example_tips()[13] + "\r\n" + example_tips()[14] + "\r\n#\r\n# Tip 6: "),
      std::string::npos)
      << text;
  // The last quarter hour of the day ends early.
  EXPECT_NE(text.find("#         14:45-15:00, 17:45-18:00, 20:45-21:00, 23:45-23:59:24\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with(example_tips()[35] + "\r\n"));
  // Code page 437 reaches the editor as UTF-8.
  EXPECT_NE(editable_text(EditedFile::tips, tips_with(7, "caf\x82 \xC9\xCD\xBB"))
                .find("\ncaf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\n"),
            std::string::npos);

  std::string settings = editable_text(EditedFile::config, example_file("sagelet.cfg"));
  EXPECT_NE(settings.find("#\n# Line 2: reserved line: read, never used; any text, or none\nreserved\n#\n# Line 3: "),
            std::string::npos)
      << settings;
}

// The text without the first piece of it.
std::string without(std::string text, const std::string& piece) {
  std::size_t at = text.find(piece);
  EXPECT_NE(at, std::string::npos) << piece;
  return text.erase(at, piece.size());
}

// The text with a line in place of another.
std::string replaced(std::string text, const std::string& old_line, const std::string& new_line) {
  std::size_t at = text.find("\n" + old_line + "\n");
  EXPECT_NE(at, std::string::npos) << old_line;
  return text.replace(at + 1, old_line.size(), new_line);
}

// The text with a new line after the first line that starts so.
std::string added(std::string text, const std::string& after, const std::string& new_line) {
  std::size_t at = text.find("\n" + after);
  EXPECT_NE(at, std::string::npos) << after;
  return text.insert(text.find('\n', at + 1) + 1, new_line + "\n");
}

TEST(EditText, FindsWhatMustNotBeSavedAndWhatSavingAnywayWrites) {
  const std::string text = editable_text(EditedFile::tips, example_file("sagelet.dat"));
  const std::string tip5 = example_tips()[12], tip5_line2 = example_tips()[13];
  std::vector<std::string> short_tip5 = example_tips();
  short_tip5[13] = short_tip5[14];
  short_tip5[14] = "";
  std::vector<std::string> no_tip12(example_tips().begin(), example_tips().begin() + 33);
  no_tip12.insert(no_tip12.end(), 3, "");
  std::vector<std::string> thirteen = example_tips();
  thirteen.push_back("a thirteenth tip");
  struct Case {
    const char* what;
    std::string text;
    std::string finding;  // the first, with its line in the file
    Severity severity;
    bool loses_text;
    std::string saved;  // what saving anyway writes, where it may
  };
  const Case cases[] = {
      {"a line added to a tip", added(text, "# Tip 5:", "one line too many"),
       "13: tip 5 has 4 lines, not 3 (an empty line is one too)", Severity::error, true, ""},
      {"a line taken out of a tip: the later tips stay", without(text, "\n" + tip5_line2),
       "13: tip 5 has 2 lines, not 3: saved so, its last would be empty", Severity::error, false,
       crlf_lines(short_tip5)},
      {"a tip's header taken out", without(text, "\n# Tip 5: 01:00-01:15, 04:00-04:15, 07:00-07:15, 10:00-10:15,"),
       "0: 11 \"# Tip\" lines, not 12: saved so, the tips from 12 on would be empty", Severity::error, true, ""},
      {"a tip taken out whole", text.substr(0, text.find("#\n# Tip 12:")),
       "0: 11 \"# Tip\" lines, not 12: saved so, the tips from 12 on would be empty", Severity::error, false,
       crlf_lines(no_tip12)},
      {"a thirteenth tip", text + "# Tip 13:\na thirteenth tip\n",
       "0: 13 \"# Tip\" lines, not 12: saved so, the tips from 13 on would stand where no run reads them",
       Severity::error, false, crlf_lines(thirteen)},
      {"text above the first tip", "stray words\n" + text,
       "0: text before the first \"# Tip\" line belongs to no tip: \"stray words\"", Severity::error, true, ""},
      {"a character with no form in code page 437", replaced(text, tip5, "I \xE2\x99\xA5 this board"),
       "13: tip 5, line 1: \"\xE2\x99\xA5\" (U+2665) is not in code page 437, nor anything like it; it would be "
       "written as \"?\"",
       Severity::error, true, ""},
      {"bytes that are no UTF-8", replaced(text, tip5, "caf\xE9"),
       "13: tip 5, line 1: not UTF-8 text; save it as UTF-8 in the editor", Severity::error, true, ""},
      {"a Ctrl-Z", replaced(text, tip5, "stop\x1Ahere"),
       "13: tip 5, line 1: a 0x1A (Ctrl-Z), the end-of-file mark: the programs would read nothing after it",
       Severity::error, true, ""},
      {"a dash written as its closest form", replaced(text, tip5, "Upload \xE2\x80\x94 and download"),
       "13: tip 5, line 1: \"\xE2\x80\x94\" (U+2014) is not in code page 437: written as \"-\"", Severity::warning,
       false, tips_with(13, "Upload - and download")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SavedForm form = saved_form(EditedFile::tips, c.text, example_file("sagelet.dat"));
    ASSERT_FALSE(form.findings.empty());
    const Finding& first = form.findings.front();
    EXPECT_EQ(first.file, "sagelet.dat");
    EXPECT_EQ(std::to_string(first.line) + ": " + first.text, c.finding);
    EXPECT_EQ(first.severity, c.severity);
    EXPECT_EQ(form.loses_text, c.loses_text);
    if (!c.saved.empty()) {
      EXPECT_EQ(form.bytes, c.saved);
    }
  }
}

// What check finds in a file, edit finds in the bytes it would save.
TEST(EditText, ChecksTheBytesItWouldSaveAsCheckDoes) {
  Board board(example_board);
  CurrentDirectory in_board(board.path());
  std::vector<Finding> tips = check_saved_bytes(EditedFile::tips, tips_with(5, std::string(70, 'x') + "\tyz abcdefg"));
  ASSERT_EQ(tips.size(), 2u);
  EXPECT_EQ(tips[0].line, 5);
  // A long line is a warning, as check calls it.
  EXPECT_EQ(tips[0].severity, Severity::warning);
  EXPECT_EQ(tips[0].text, "tip 2, line 2: 81 characters in code page 437; a screen shows 76: \"cdefg\" is cut");
  EXPECT_EQ(tips[1].severity, Severity::warning);
  EXPECT_TRUE(tips[1].text.starts_with("tab byte at byte 71")) << tips[1].text;

  std::vector<Finding> config = check_saved_bytes(EditedFile::config, "Name\r\n\r\nmissing/plain.asc\r\nansi.ans\r\n");
  ASSERT_EQ(config.size(), 1u);
  EXPECT_EQ(config[0].line, 3);
  EXPECT_TRUE(config[0].text.starts_with("plain screen path \"missing/plain.asc\": its directory is missing"))
      << config[0].text;
  EXPECT_TRUE(check_saved_bytes(EditedFile::config, example_file("sagelet.cfg")).empty());
}

// ---- The command, with small editors.

TEST(SageletEdit, SavesAChangedTipInTheBoardsFormAndKeepsTheOldFile) {
  Board board(example_board);
  fs::permissions(board / "sagelet.dat", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  Editors editors;
  EditRun runs;
  std::string editor = editors.replacing(
      "change", example_tips()[13],
      "Upload as well as download \xE2\x80\x94 caf\xC3\xA9 \xE2\x80\x9Cratio\xE2\x80\x9D\xE2\x80\xA6");
  // EDITOR may carry words of its own, as the shell reads it; VISUAL comes first.
  RunResult result = runs.edit(board, "false", {}, {"VISUAL=/bin/sh " + shell_quoted(editor)});
  std::string at = board.path() + "/";
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(result.output, at +
                               "sagelet.dat:14: warning: tip 5, line 2: \"\xE2\x80\x94\" (U+2014) is not in code page "
                               "437: written as \"-\"\n" +
                               at +
                               "sagelet.dat:14: warning: tip 5, line 2: \"\xE2\x80\x9C\" (U+201C) is not in code page "
                               "437: written as \"\"\"\n" +
                               at +
                               "sagelet.dat:14: warning: tip 5, line 2: \"\xE2\x80\x9D\" (U+201D) is not in code page "
                               "437: written as \"\"\"\n" +
                               at +
                               "sagelet.dat:14: warning: tip 5, line 2: \"\xE2\x80\xA6\" (U+2026) is not in code page "
                               "437: written as \"...\"\n" +
                               "4 warnings found.\n" + at +
                               "sagelet.dat: saved in the board's form; the old file is kept as " + at +
                               "sagelet.dat~\n");
  EXPECT_EQ(board.read("sagelet.dat"), tips_with(14, "Upload as well as download - caf\x82 \"ratio\"..."));
  EXPECT_EQ(board.read("sagelet.dat~"), example_file("sagelet.dat"));
  for (const char* name : {"sagelet.dat", "sagelet.dat~"})
    EXPECT_EQ(fs::status(board / name).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
  EXPECT_EQ(board.read("sagelet.cfg"), example_file("sagelet.cfg"));
  // The copy is gone with its directory.
  EXPECT_TRUE(fs::is_empty(runs.copies.path()));
}

// An editor that saves UTF-16 with its byte order mark (Notepad's
// "Unicode"): the text is read as what it stands for, as fix reads it, and
// saved in the board's form; the board's file in UTF-16 is shown so too.
TEST(SageletEdit, ReadsUtf16AsFixDoes) {
  Board board(example_board);
  Editors editors;
  EditRun runs;
  std::string change = editors.replacing("change", example_tips()[13], "Caf\xC3\xA9 \xE2\x80\x94 ok");
  std::string editor = editors.script(
      "unicode",
      shell_quoted(change) +
          " \"$1\"\n{ printf '\\377\\376'; iconv -f UTF-8 -t UTF-16LE \"$1\"; } > \"$1.new\"\nmv \"$1.new\" \"$1\"");
  RunResult saved = runs.edit(board, editor);
  EXPECT_EQ(saved.status, 0) << saved.errors;
  EXPECT_EQ(board.read("sagelet.dat"), tips_with(14, "Caf\x82 - ok"));

  // Saved so by an editor beforehand, the tips are shown as text.
  std::string utf16 = editors.path() + "/tips.utf16";
  ASSERT_EQ(run({"sh", "-c", "{ printf '\\377\\376'; iconv -f CP437 -t UTF-16LE \"$0\"; } > \"$1\"",
                 board.path() + "/sagelet.dat", utf16})
                .status,
            0);
  board.write("sagelet.dat", read_file(utf16).value_or(""));
  std::string looking = editors.script("look", "grep -qx 'Caf\xC3\xA9 - ok' \"$1\"");
  RunResult shown = runs.edit(board, looking);
  EXPECT_EQ(shown.status, 0) << shown.errors;
  EXPECT_EQ(shown.output, board.path() + "/sagelet.dat: no changes; left as it is\n");
}

// Without a terminal to ask at, a text with errors is never saved; the
// text stays where the sysop can take it up again.
TEST(SageletEdit, NeverSavesATextWithErrorsWithoutATerminal) {
  Board board(example_board);
  Editors editors;
  EditRun runs;
  Stamp before = stamp(board / "sagelet.dat");
  RunResult result = runs.edit(board, editors.adding("add", example_tips()[13], "one line more"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(
      result.output,
      board.path() + "/sagelet.dat:13: error: tip 5 has 4 lines, not 3 (an empty line is one too)\n1 error found.\n");
  EXPECT_TRUE(
      result.errors.starts_with("sagelet edit: " + board.path() +
                                "/sagelet.dat is left as it was: the text has errors, and no terminal to ask at; the "
                                "text is kept in " +
                                runs.copies.path() + "/sagelet-edit-"))
      << result.errors;
  EXPECT_EQ(board.read("sagelet.dat"), example_file("sagelet.dat"));
  EXPECT_TRUE(stamp(board / "sagelet.dat") == before);
  EXPECT_FALSE(board.exists("sagelet.dat~"));
  std::vector<std::string> kept = runs.kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].find("\n" + example_tips()[13] + "\none line more\n"), std::string::npos);

  // Nor one with characters the code page lacks.
  RunResult heart = runs.edit(board, editors.replacing("heart", example_tips()[0], "I \xE2\x99\xA5 BBS"));
  EXPECT_EQ(heart.status, 1);
  EXPECT_NE(heart.output.find("sagelet.dat:1: error: tip 1, line 1: \"\xE2\x99\xA5\" (U+2665) is not in code page 437"),
            std::string::npos)
      << heart.output;
  EXPECT_EQ(board.read("sagelet.dat"), example_file("sagelet.dat"));
}

TEST(SageletEdit, SavesNothingWhereTheEditorFailsOrNothingChanged) {
  Board board(example_board);
  Editors editors;
  EditRun runs;
  Stamp before = stamp(board / "sagelet.dat");
  struct Case {
    const char* what;
    std::string editor;
    int status;
    std::string output;
    std::string errors;
  };
  std::string at = board.path() + "/";
  const Case cases[] = {
      {"an editor that fails", editors.script("fails", "echo changed > \"$1\"\nexit 3"), 1, "",
       "sagelet edit: the editor (" + editors.path() + "/fails) ended with status 3; " + at +
           "sagelet.dat is left as it was\n"},
      {"an editor that cannot be found", "/nowhere/editor", 1, "",
       "sagelet edit: the editor (/nowhere/editor) ended with status 127; " + at + "sagelet.dat is left as it was\n"},
      {"the text as it was given", "true", 0, at + "sagelet.dat: no changes; left as it is\n", ""},
      {"a comment added", editors.script("comment", "sed -i '/^# Tip 3:/a # a note to myself' \"$1\""), 0,
       at + "sagelet.dat: no changes to the file; left as it is\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult result = runs.edit(board, c.editor);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.output, c.output);
    // After the shell's own word on an editor it cannot find.
    EXPECT_TRUE(result.errors.ends_with(c.errors)) << result.errors;
    EXPECT_EQ(c.errors.empty(), result.errors.empty());
    EXPECT_TRUE(stamp(board / "sagelet.dat") == before);
    EXPECT_FALSE(board.exists("sagelet.dat~"));
    EXPECT_TRUE(fs::is_empty(runs.copies.path()));
  }
}

// Another edit that lands while ours is open wins: ours is not saved over
// it, and its text is kept.
TEST(SageletEdit, SavesNothingOverAFileChangedMeanwhile) {
  Board board(example_board);
  Editors editors;
  EditRun runs;
  std::string theirs = tips_with(1, "Another sysop's tip");
  write_file(editors.path() + "/theirs", theirs);
  std::string editor = editors.script("meanwhile", "cp " + shell_quoted(editors.path() + "/theirs") + " " +
                                                       shell_quoted(board / "sagelet.dat") + "\n" +
                                                       "sed -i 's/^Read the bulletins/Do read the bulletins/' \"$1\"");
  RunResult result = runs.edit(board, editor);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(result.errors.starts_with("sagelet edit: " + board.path() +
                                        "/sagelet.dat changed while it was being edited; nothing "
                                        "is saved; the text is kept in "))
      << result.errors;
  EXPECT_EQ(board.read("sagelet.dat"), theirs);
  EXPECT_FALSE(board.exists("sagelet.dat~"));
  std::vector<std::string> kept = runs.kept();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].find("\nDo read the bulletins"), std::string::npos);
}

// What the programs never read stays as it was: lines after the 36th, in
// the text to edit, and bytes after a 0x1A, untouched.
TEST(SageletEdit, KeepsTheBytesAfterAnEndOfFileMark) {
  std::string after_mark =
      "\x1A"
      "notes\n\xFF" +
      std::string(1, '\0') + " more\r\n";
  Board board(std::nullopt, example_file("sagelet.dat") + "spare tip\r\n" + after_mark, false);
  Editors editors;
  EditRun runs;
  RunResult result = runs.edit(board, editors.replacing("spare", "spare tip", "spare tip \xE2\x80\x94 kept"));
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(board.read("sagelet.dat"), example_file("sagelet.dat") + "spare tip - kept\r\n" + after_mark);
}

TEST(SageletEdit, EditsTheSettingsTheirScreenPathsChecked) {
  Board board(example_board);
  Editors editors;
  EditRun runs;
  RunResult missing = runs.edit(board, editors.replacing("path", "plain.asc", "missing/plain.asc"), {"--config"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.output.starts_with(board.path() +
                                         "/sagelet.cfg:3: error: plain screen path \"missing/plain.asc\": its "
                                         "directory is missing; "))
      << missing.output;
  EXPECT_EQ(board.read("sagelet.cfg"), example_file("sagelet.cfg"));

  fs::create_directory(board / "экраны");
  std::string editor = editors.script(
      "settings",
      "printf '%s\\n' 'Caf\xC3\xA9 \xC3\x9Cnter' '' '\xD1\x8D\xD0\xBA\xD1\x80\xD0\xB0\xD0\xBD\xD1\x8B/plain.asc' "
      "'ansi.ans' | awk 'NR==FNR { v[NR] = $0; next } /^# Line 1:/ { n = 1 } /^# Line 2:/ { n = 2 } "
      "/^# Line 3:/ { n = 3 } /^# Line 4:/ { n = 4 } /^#/ { print; next } { print v[n] }' - \"$1\" > \"$1.new\"\n"
      "mv \"$1.new\" \"$1\"");
  RunResult saved = runs.edit(board, editor, {"--config"});
  EXPECT_EQ(saved.status, 0) << saved.output << saved.errors;
  // The board name in code page 437; the file names keep their UTF-8.
  EXPECT_EQ(board.read("sagelet.cfg"),
            "Caf\x82 \x9Anter\r\n\r\n\xD1\x8D\xD0\xBA\xD1\x80\xD0\xB0\xD0\xBD\xD1\x8B/plain.asc\r\nansi.ans\r\n");
  EXPECT_EQ(board.read("sagelet.cfg~"), example_file("sagelet.cfg"));
}

TEST(SageletEdit, TellsWhatItCannotEdit) {
  Editors editors;
  EditRun runs;
  Board missing(std::nullopt, std::nullopt, false);
  RunResult none = runs.edit(missing, "true");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.errors, "sagelet edit: " + missing.path() + "/sagelet.dat: missing; nothing to edit\n");
  Board fifo(example_board);
  fifo.make_fifo("sagelet.cfg");
  RunResult odd = runs.edit(fifo, "true", {"--config"});
  EXPECT_EQ(odd.status, 1);
  EXPECT_EQ(odd.errors, "sagelet edit: " + fifo.path() + "/sagelet.cfg: not a regular file; left as it is\n");
}

// ---- At a terminal: the ask-again loop.

// The editor's first run leaves an error, its second what the sysop meant.
std::string two_rounds(const Editors& editors, std::string_view first, std::string_view second) {
  return editors.script("rounds", "if [ -e \"$1.once\" ]; then " + std::string(second) + "; else touch \"$1.once\"; " +
                                      std::string(first) + "; fi");
}

bool shows(const Terminal& terminal, const std::string& text) {
  return Terminal::wait_until([&] { return terminal.screen().dump().find(text) != std::string::npos; });
}

TEST(SageletEditOnTerminal, AsksAgainOnErrorsAndOffersToSaveOnlyWhatLosesNothing) {
  std::string tip5_line2 = example_tips()[13];
  std::string add = "sed -i '/^" + tip5_line2.substr(0, 20) + "/a one line too many' \"$1\"";
  std::string mend = "sed -i '/^one line too many/d; s/^Upload as well/Upload, as well/' \"$1\"";
  std::string long_line = "sed -i 's/^Upload as well as download.*/&" + std::string(20, 'x') + "/' \"$1\"";
  struct Case {
    const char* what;
    std::string first, second;  // the editor's runs
    std::vector<std::string> answers;
    std::string prompt;
    int status;
    std::string saved;
  };
  std::string upload = example_tips()[12];
  std::vector<std::string> tips = example_tips();
  for (std::size_t k = 33; k < 36; ++k) tips[k] = "";
  std::string without_tip_12 = crlf_lines(tips);
  const Case cases[] = {
      {"edit again, then saved",
       add,
       mend,
       {"s", "e"},
       "What now? (e)dit again, (q)uit without saving:",
       0,
       tips_with(13, "Upload, as well" + upload.substr(std::string("Upload as well").size()))},
      {"quit", add, mend, {"q"}, "What now? (e)dit again, (q)uit without saving:", 1, example_file("sagelet.dat")},
      {"saved anyway: a missing tip loses nothing from the file",
       "sed -i '/^# Tip 12/,$d' \"$1\"",
       "exit 1",
       {"s"},
       "What now? (e)dit again, (q)uit without saving, (s)ave anyway:",
       0,
       without_tip_12},
      // A long line is a warning, as check calls it: saved at once.
      {"saved at once: a long line", long_line, "exit 1", {}, "", 0, tips_with(13, upload + std::string(20, 'x'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board(example_board);
    Editors editors;
    TempDir copies;
    std::string editor = two_rounds(editors, c.first, c.second);
    Terminal terminal(
        board, shell_quoted(SAGELET_TOOL) + " edit",
        "export EDITOR=" + shell_quoted(editor) + " TMPDIR=" + shell_quoted(copies.path()) + "; unset VISUAL");
    for (const std::string& answer : c.answers) {
      ASSERT_TRUE(shows(terminal, c.prompt)) << terminal.screen().dump();
      terminal.type(answer);
      terminal.press("Enter");
    }
    ASSERT_EQ(terminal.wait_for_exit(), c.status) << terminal.screen().dump();
    EXPECT_EQ(board.read("sagelet.dat"), c.saved);
    EXPECT_TRUE(fs::is_empty(copies.path()));
  }
}

TEST(SageletEditOnTerminal, ShowsTheFindingsAboveTheQuestion) {
  Board board(example_board);
  Editors editors;
  TempDir copies;
  std::string editor = editors.adding("add", example_tips()[13], "one line too many");
  Terminal terminal(
      board, shell_quoted(SAGELET_TOOL) + " edit",
      "export EDITOR=" + shell_quoted(editor) + " TMPDIR=" + shell_quoted(copies.path()) + " NO_COLOR=1; unset VISUAL");
  ASSERT_TRUE(shows(terminal, "What now?"));
  Screen screen = terminal.screen();
  EXPECT_EQ(screen.text(1), "sagelet.dat:13: error: tip 5 has 4 lines, not 3 (an empty line is one too)")
      << screen.dump();
  EXPECT_EQ(screen.text(2), "1 error found.");
  EXPECT_EQ(screen.text(3), "Saving it so would lose some of the text.");
  EXPECT_EQ(screen.text(4), "What now? (e)dit again, (q)uit without saving:");
  terminal.press("C-d");
  ASSERT_EQ(terminal.wait_for_exit(), 1);
  EXPECT_EQ(terminal.screen().text(5), "sagelet.dat: left as it was");
}

// Ctrl-C in the editor ends the editor, not sagelet: it says what became
// of the file, and takes its copy away.
TEST(SageletEditOnTerminal, ACtrlCInTheEditorLeavesTheFileAndSaysSo) {
  Board board(example_board);
  Editors editors;
  TempDir copies;
  // The editor waits in a program of a name of its own, so that the Ctrl-C
  // comes once that program runs: a shell's mark before it would let one
  // come while the shell starts it, and be lost in the fork.
  std::string editor = editors.path() + "/waits";
  fs::copy_file("/bin/sleep", editor);
  Terminal terminal(board, shell_quoted(SAGELET_TOOL) + " edit",
                    "export EDITOR=" + shell_quoted(shell_quoted(editor) + " 30 #") +
                        " TMPDIR=" + shell_quoted(copies.path()) + "; unset VISUAL");
  ASSERT_TRUE(Terminal::wait_until([&] { return process_running(editor) > 0; }));
  terminal.press("C-c");
  ASSERT_EQ(terminal.wait_for_exit(), 1) << terminal.screen().dump();
  EXPECT_TRUE(shows(terminal, "sagelet.dat is left as it was")) << terminal.screen().dump();
  EXPECT_EQ(board.read("sagelet.dat"), example_file("sagelet.dat"));
  EXPECT_TRUE(fs::is_empty(copies.path()));
}

// ---- Root on a user's board.

// Root edits another user's board with that user's rights, and runs the
// editor as itself, on a copy no one else may read.
TEST(SageletEdit, RootSavesWithTheBoardOwnersRightsAndEditsAPrivateCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the board to another user";
  const passwd& nobody = nobody_account();
  TempDir place;
  fs::permissions(place.path(), fs::perms::others_exec, fs::perm_options::add);
  std::string board = place / "board", locked = place / "locked";
  for (const std::string& directory : {board, locked}) fs::create_directory(directory);
  write_file(board + "/sagelet.cfg", example_file("sagelet.cfg"));
  write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
  write_file(locked + "/tips", example_file("sagelet.dat"));
  give_to_nobody({board, board + "/sagelet.cfg", board + "/sagelet.dat", locked + "/tips"});

  Editors editors;
  TempDir copies;
  std::string seen = editors.path() + "/seen";
  std::string editor =
      editors.script("as", "id -u > " + shell_quoted(seen) + "\nstat -c '%a %u' \"$1\" \"$(dirname \"$1\")\" >> " +
                               shell_quoted(seen) + "\nsed -i 's/^Read the bulletins/Do read the bulletins/' \"$1\"");
  std::vector<std::string> environment = {"EDITOR=" + editor, "-VISUAL", "TMPDIR=" + copies.path()};
  RunResult result = run({SAGELET_TOOL, "edit", "board"}, place.path(), environment);
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output,
            "board/sagelet.dat: saved in the board's form; the old file is kept as board/sagelet.dat~\n");
  EXPECT_EQ(read_file(seen), "0\n600 0\n700 0\n");
  std::string expected = example_file("sagelet.dat");
  expected.replace(0, 4, "Do read");
  EXPECT_EQ(read_file(board + "/sagelet.dat"), expected);
  for (const std::string& path : {board + "/sagelet.dat", board + "/sagelet.dat~"}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody.pw_uid) << path;
  }

  // A file of the owner's in a directory only root may write stays as it
  // is, as it would for the owner; the sysop's text is kept.
  fs::remove(board + "/sagelet.dat");
  fs::create_symlink(locked + "/tips", board + "/sagelet.dat");
  RunResult refused = run({SAGELET_TOOL, "edit", "board"}, place.path(), environment);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find("Permission denied; board/sagelet.dat is left as it was; the text is kept in "),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(read_file(locked + "/tips"), example_file("sagelet.dat"));
  EXPECT_FALSE(fs::exists(locked + "/tips~"));

  // The screen paths are checked as the owner, whom the pair runs as, may
  // write them: root could write there.
  environment[0] = "EDITOR=" + editors.replacing("path", "plain.asc", "../locked/plain.asc");
  RunResult path = run({SAGELET_TOOL, "edit", "--config", "board"}, place.path(), environment);
  EXPECT_EQ(path.status, 1);
  EXPECT_TRUE(
      path.output.starts_with("board/sagelet.cfg:3: error: plain screen path \"../locked/plain.asc\": nobody may not "
                              "make files in \"" +
                              locked + "\" (owner root:root, mode rwxr-xr-x); "))
      << path.output;
  EXPECT_EQ(read_file(board + "/sagelet.cfg"), example_file("sagelet.cfg"));
}

// Root looks for its editor in no empty or relative entry of PATH, where a
// board's user could have planted one, and starts it in the copy's own
// directory, 0700 from the start.
TEST(SageletEdit, RootsEditorIsNeverOnePlantedInTheBoard) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the board to another user";
  TempDir place;
  fs::permissions(place.path(), fs::perms::others_exec, fs::perm_options::add);
  std::string board = place / "board", planted = place / "planted";
  fs::create_directories(board + "/bin");
  write_file(board + "/sagelet.cfg", example_file("sagelet.cfg"));
  write_file(board + "/sagelet.dat", example_file("sagelet.dat"));
  // The user's editors, in the board and in a directory a relative entry
  // names from it.
  for (const std::string& at : {board + "/editor", board + "/bin/editor"})
    write_file(at, "#!/bin/sh\ntouch " + shell_quoted(planted) + "\n", true);
  give_to_nobody({board, board + "/bin", board + "/editor", board + "/bin/editor", board + "/sagelet.cfg",
                  board + "/sagelet.dat"});

  // Root's own, in an absolute entry after them: it tells where it starts.
  Editors editors;
  TempDir copies;
  std::string seen = editors.path() + "/seen";
  fs::rename(editors.script("roots", "stat -c '%a %U' . \"$1\" > " + shell_quoted(seen) + "\npwd >> " +
                                         shell_quoted(seen) + "\necho \"$1\" >> " + shell_quoted(seen)),
             editors.path() + "/editor");
  std::string path = ":.:bin:" + editors.path() + ":/usr/bin:/bin";
  RunResult result =
      run({SAGELET_TOOL, "edit", "."}, board, {"-VISUAL", "-EDITOR", "PATH=" + path, "TMPDIR=" + copies.path()});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, "sagelet.dat: no changes; left as it is\n");
  EXPECT_FALSE(fs::exists(planted));
  std::vector<std::string> lines;
  std::string text = read_file(seen).value_or("");
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_EQ(lines[0], "700 root");
  EXPECT_EQ(lines[1], "600 root");
  EXPECT_TRUE(lines[2].starts_with(copies.path() + "/sagelet-edit-")) << text;
  EXPECT_EQ(lines[3], lines[2] + "/sagelet.dat.txt");
  // Nothing of the copy is left behind.
  EXPECT_TRUE(fs::is_empty(copies.path()));
}

}  // namespace

}  // namespace sagelet
