#include "sagelet/edit.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

#include "platform/accounts.h"
#include "platform/children.h"

#include "platform/terminal.h"
#include "platform/whole_files.h"
#include "sagelet/board_rules.h"
#include "sagelet/code_page.h"
#include "sagelet/command.h"
#ifndef _WIN32
#include "sagelet/enable.h"
#endif
#include "sagelet/fix.h"
#include "sagelet/output.h"
#include "sagelet/run_board.h"
#include "sagelet/schedule_table.h"
#include "sagelet/text_display.h"
#include "sagelet/write_places.h"
#include "textio/program_files.h"
#include "textio/run_time_error.h"
#include "textio/text_reader.h"
#include "tipengine/schedule.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace sagelet {

namespace {

#ifdef _WIN32
constexpr std::string_view system_line_end = "\r\n";
#else
constexpr std::string_view system_line_end = "\n";
#endif
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr char end_of_file_mark = 0x1A;
constexpr std::string_view never_read_header = "# Never read";
// The quarter hours of a tip, this many to a comment line.
constexpr std::size_t slots_per_line = 4;

// What the file is made of, for the editor: tips of three lines, or
// settings of one.
struct FileShape {
  std::string_view name;
  std::string_view block;  // "Tip", "Line": each block starts with "# Tip N"
  int blocks;
  int lines_per_block;
  int text_lines;  // lines from 1 to this are text in code page 437; those after keep their bytes
};

FileShape shape_of(EditedFile which) {
  if (which == EditedFile::tips) return {tips_file_name, "Tip", tip_count, lines_per_tip, INT_MAX};
  return {config_file_name, "Line", static_cast<int>(config_lines.size()), 1, config_line_number(&TipConfig::bbs_name)};
}

// The file's lines up to a 0x1A, ended by CR LF, CR or LF as fix reads them,
// and the bytes from the 0x1A on, which no run reads and which stay.
struct FileParts {
  std::vector<std::string> lines;
  std::string rest;
};

std::vector<std::string> split_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    lines.emplace_back(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

FileParts file_parts(std::string_view bytes) {
  // UTF-16 (Notepad's "Unicode") is read as the UTF-8 it stands for, as fix reads it.
  std::optional<std::pair<std::string, std::string>> utf16 = from_utf16(bytes);
  if (utf16) bytes = utf16->first;
  if (bytes.starts_with(byte_order_mark)) bytes.remove_prefix(byte_order_mark.size());
  std::size_t mark = bytes.find(end_of_file_mark);
  FileParts parts{split_lines(bytes.substr(0, mark)), ""};
  if (mark != std::string_view::npos) parts.rest = bytes.substr(mark);
  return parts;
}

bool is_utf8(std::string_view text) {
  return utf8_text(text) ||
         std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A line of the file as the editor shows it: a line written in UTF-8 (as
// fix takes it) as it is, any other as the code page 437 it is.
std::string shown_for_editing(std::string_view line) { return is_utf8(line) ? std::string(line) : cp437_to_utf8(line); }

// "#" starts a comment; "\#" a line that starts with "#" ("\\#" with "\#").
bool is_comment(std::string_view line) { return line.starts_with('#'); }

std::string escaped(std::string line) {
  std::size_t hash = line.find_first_not_of('\\');
  return hash != std::string::npos && line[hash] == '#' ? "\\" + line : line;
}

std::string unescaped(std::string line) {
  std::size_t hash = line.find_first_not_of('\\');
  return hash != std::string::npos && hash > 0 && line[hash] == '#' ? line.substr(1) : line;
}

// "# Tip 5:" (any number): the start of a block.
bool is_block_header(std::string_view line, const FileShape& shape) {
  std::string start = "# " + std::string(shape.block) + " ";
  return line.starts_with(start) && line.size() > start.size() &&
         std::isdigit(static_cast<unsigned char>(line[start.size()]));
}

// "# Tip 5: 01:00-01:15, 04:00-04:15, ..." over two lines.
std::vector<std::string> tip_header(int tip) {
  std::vector<std::string> times;
  for (const ScheduleSlot& slot : schedule) {
    if (tip_of_slot(slot) != tip) continue;
    bool short_slot = slot.upper_bound != slot.lower_bound + slot_hours;
    times.push_back(clock_time(slot.lower_bound, false) + "-" + clock_time(slot.upper_bound, short_slot));
  }
  std::string first = "# Tip " + std::to_string(tip) + ": ";
  std::vector<std::string> header{first};
  for (std::size_t k = 0; k < times.size(); ++k) {
    if (k > 0 && k % slots_per_line == 0) header.push_back("#" + std::string(first.size() - 1, ' '));
    header.back() += times[k] + (k + 1 < times.size() ? (k % slots_per_line == slots_per_line - 1 ? "," : ", ") : "");
  }
  return header;
}

std::vector<std::string> config_header(int line) {
  static_assert(config_lines.size() == 4, "say what the new line of sagelet.cfg holds");
  std::string first = "# Line " + std::to_string(line) + ": " + std::string(config_line_name(line));
  switch (line) {
    case 1:
      return {first + ", in the title line of both screens;",
              "# at most " + std::to_string(longest_board_name) +
                  " characters: a longer title fills the 80-column row and wraps"};
    case 2:
      return {first + ": read, never used; any text, or none"};
    case 3:
      return {first + ", written by " + std::string(plain_program) + " (from the board directory)"};
    default:
      return {first + ", written by " + std::string(ansi_program) + " (from the board directory)"};
  }
}

std::vector<std::string> rules(EditedFile which, std::string_view board) {
  FileShape shape = shape_of(which);
  std::string where = board.empty() ? "" : " in " + shown_name(board);
  std::string name(shape.name);
  std::vector<std::string> text;
  if (which == EditedFile::tips) {
    text = {"# The tips of " + name + where + ", saved in code page 437 with CR LF",
            "# line ends; the old file is kept as " + name + "~.",
            "# " + std::to_string(tip_count) + " tips of " + std::to_string(lines_per_tip) +
                " lines, each under its \"# Tip\" line: keep every line (an empty",
            "# one shows blank); a line shows at most " + std::to_string(tip_line_width) + " characters."};
  } else {
    text = {
        "# The settings of " + name + where + ", saved with CR LF line ends;",
        "# the old file is kept as " + name + "~.",
        "# " + std::to_string(config_lines.size()) + " lines, each under its \"# Line\" line: keep every one (an empty",
        "# one stays empty). The board name is saved in code page 437; the lines after",
        "# it name files and keep their bytes."};
  }
  text.push_back("# Lines that start with \"#\" are left out; \"\\#\" starts a line with \"#\".");
  return text;
}

// Board findings, and the one mark of an error that saving would lose text by.
struct Report {
  std::vector<Finding> findings;
  bool loses_text = false;
  std::string_view file;

  void error(int line, std::string text, bool loses = false) {
    findings.push_back({std::string(file), line, std::move(text), Severity::error});
    loses_text = loses_text || loses;
  }
  void warning(int line, std::string text) {
    findings.push_back({std::string(file), line, std::move(text), Severity::warning});
  }
};

// "tip 5, line 2" or "the board name": a line of the file as a sysop calls it.
std::string line_called(const FileShape& shape, int line) {
  if (line > shape.blocks * shape.lines_per_block) return "line " + std::to_string(line) + " (never read)";
  if (shape.lines_per_block == 1) return "the " + std::string(config_line_name(line));
  return "tip " + std::to_string(tip_of_line(line)) + ", line " + std::to_string(line_within_tip(line) + 1);
}

// A line of text from the editor as the bytes saving writes: code page 437,
// or for a line that keeps its bytes, its UTF-8 (the old bytes where the
// sysop left it as shown).
std::string saved_line(Report& report, const FileShape& shape, int line, const std::string& text,
                       const FileParts& old) {
  bool keeps_bytes = line > shape.text_lines;
  std::string bytes = text;
  if (keeps_bytes) {
    std::size_t index = static_cast<std::size_t>(line - 1);
    if (index < old.lines.size() && shown_for_editing(old.lines[index]) == text) bytes = old.lines[index];
  } else if (!is_utf8(text)) {
    report.error(line, line_called(shape, line) + ": not UTF-8 text; save it as UTF-8 in the editor", true);
  } else {
    std::vector<FileFix::Replacement> replacements;
    bytes = to_cp437(text, line, replacements);
    for (const FileFix::Replacement& replacement : replacements) {
      std::string what = line_called(shape, line) + ": \"" + shown_name(replacement.character) + "\" (" +
                         code_point(replacement.character) + ") is not in code page 437";
      if (replacement.lost)
        report.error(line, what + ", nor anything like it; it would be written as \"?\"", true);
      else
        report.warning(line, what + ": written as " + in_quotes(replacement.written));
    }
  }
  if (bytes.find(end_of_file_mark) != std::string::npos) {
    report.error(
        line,
        line_called(shape, line) + ": a 0x1A (Ctrl-Z), the end-of-file mark: the programs would read nothing after it",
        true);
  }
  return bytes;
}

// Values that come back from the board owner's process, each after its length.
std::string packed(const std::vector<std::string>& values) {
  std::string bytes;
  for (const std::string& value : values) bytes += std::to_string(value.size()) + ":" + value;
  return bytes;
}

// What comes back is the board user's: taken apart as input, whole or not
// at all.
bool is_number(std::string_view text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string> unpacked(std::string_view bytes) {
  std::vector<std::string> values;
  while (!bytes.empty()) {
    std::size_t colon = bytes.find(':');
    std::size_t length = colon != std::string_view::npos && is_number(bytes.substr(0, colon))
                             ? std::stoul(std::string(bytes.substr(0, colon)))
                             : std::string_view::npos;
    if (length == std::string_view::npos || bytes.size() - colon - 1 < length)
      throw std::runtime_error("a broken answer from the board owner's process");
    values.emplace_back(bytes.substr(colon + 1, length));
    bytes.remove_prefix(colon + 1 + length);
  }
  return values;
}

std::string packed_findings(const std::vector<Finding>& findings) {
  std::vector<std::string> values;
  for (const Finding& finding : findings) {
    values.insert(values.end(), {finding.file, std::to_string(finding.line), finding.text,
                                 finding.severity == Severity::error ? "e" : "w"});
  }
  return packed(values);
}

std::vector<Finding> unpacked_findings(std::string_view bytes) {
  std::vector<std::string> values = unpacked(bytes);
  std::vector<Finding> findings;
  if (values.size() % 4 != 0) throw std::runtime_error("a broken answer from the board owner's process");
  for (std::size_t k = 0; k + 4 <= values.size(); k += 4) {
    if (!is_number(values[k + 1])) throw std::runtime_error("a broken answer from the board owner's process");
    findings.push_back({values[k], std::stoi(values[k + 1]), values[k + 2],
                        values[k + 3] == "e" ? Severity::error : Severity::warning});
  }
  return findings;
}

// The private copy the editor works on, in a directory of its own that only
// we may enter from the start (mkdtemp makes it 0700); removed at the end
// unless kept. The editor starts in that directory.
struct EditCopy {
  std::filesystem::path directory;
  std::string leaf;
  std::string file;
  bool keep = false;

  explicit EditCopy(std::string_view name) : leaf(std::string(name) + ".txt") {
    std::filesystem::path base = std::filesystem::temp_directory_path();
#ifndef _WIN32
    std::string pattern = platform::name_of(base / "sagelet-edit-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("no directory for the copy in " + platform::name_of(base) + ": " + std::strerror(errno));
    directory = platform::path_of(pattern);
#else
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
      directory = base / ("sagelet-edit-" + std::string(suffix));
      std::error_code error;
      // Only a directory we made ourselves: one found there may be another's.
      if (std::filesystem::create_directory(directory, error)) break;
      if (attempt == 100)
        throw std::runtime_error("no directory for the copy in " + platform::name_of(base) + ": " + error.message());
    }
#endif
    file = platform::name_of(directory / platform::path_of(leaf));
  }
  ~EditCopy() {
    std::error_code error;
    if (!keep) std::filesystem::remove_all(directory, error);
  }
  EditCopy(const EditCopy&) = delete;
  EditCopy& operator=(const EditCopy&) = delete;

  // The copy is made new, never through a name found there.
  void write(std::string_view text) const {
#ifndef _WIN32
    int place = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int handle =
        place < 0 ? -1 : ::openat(place, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = errno;
    if (place >= 0) ::close(place);
    if (handle < 0) throw std::runtime_error(file + ": cannot be made: " + std::strerror(error));
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t count = ::write(handle, text.data() + done, text.size() - done);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      done += static_cast<std::size_t>(count);
    }
    if (::close(handle) != 0 || done != text.size()) throw std::runtime_error(file + ": cannot be written");
#else
    std::ofstream out(platform::path_of(file), std::ios::binary | std::ios::trunc);
    std::filesystem::permissions(platform::path_of(file),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error(file + ": cannot be written");
#endif
  }
};

// $VISUAL, $EDITOR, the system's editor.
struct Editor {
  std::string name;
  std::vector<std::string> words;
};

#ifdef _WIN32
// The editor's line split into words as the C library splits a command
// line: blanks part words outside quotes; in the first word, the program,
// quotes only group; after it, backslashes escape a quote. options_only:
// the line holds no program, only what follows it.
std::vector<std::string> command_words(std::string_view line, bool options_only = false) {
  std::vector<std::string> words;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  skip_blanks();
  while (i < line.size()) {
    std::string word;
    bool quoted = false;
    bool program = words.empty() && !options_only;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      if (!program && line[i] == '\\') {
        std::size_t after = std::min(line.find_first_not_of('\\', i), line.size());
        std::size_t backslashes = after - i;
        if (i + backslashes < line.size() && line[i + backslashes] == '"') {
          word.append(backslashes / 2, '\\');
          i += backslashes;
          if (backslashes % 2 == 0) {
            quoted = !quoted;
          } else {
            word += '"';
          }
        } else {
          word.append(backslashes, '\\');
          i += backslashes - 1;
        }
      } else if (line[i] == '"') {
        // Two quotes within quotes stand for one.
        if (!program && quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else {
        word += line[i];
      }
    }
    words.push_back(word);
    skip_blanks();
  }
  return words;
}

// A program named without its folder or its extension, as cmd.exe finds
// it: along PATH (never in the current folder), with each extension of
// PATHEXT in turn, so that an editor that is a .cmd is found too.
std::string program_named(const std::string& word) {
  std::filesystem::path named = platform::path_of(word);
  std::vector<std::string> extensions{""};
  if (!named.has_extension()) {
    const char* listed = std::getenv("PATHEXT");
    std::string_view rest = listed && *listed ? listed : ".COM;.EXE;.BAT;.CMD";
    extensions.clear();
    for (std::size_t end; !rest.empty(); rest.remove_prefix(std::min(rest.size(), end + 1))) {
      end = rest.find(';');
      if (end == std::string_view::npos) end = rest.size();
      if (end > 0) extensions.emplace_back(rest.substr(0, end));
    }
  }
  bool in_folder = word.find_first_of("\\/:") != std::string::npos;
  for (const std::string& extension : extensions) {
    std::error_code error;
    if (in_folder && std::filesystem::is_regular_file(platform::path_of(word + extension), error))
      return word + extension;
    if (!in_folder) {
      if (std::optional<std::string> found = platform::found_on_path(word + extension)) return *found;
    }
  }
  return word;
}
#endif

Editor editor_for(const std::string& file) {
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
#ifdef _WIN32
    // A setting may carry options and quotes ("C:\Sysop Tools\ed.cmd" --wait),
    // as a command line does; Windows starts a .cmd through cmd.exe.
    std::vector<std::string> words = command_words(value);
    if (words.empty()) continue;
    words.front() = program_named(words.front());
    // An unquoted program path with blanks, as CreateProcess reads one: the
    // shortest run of words that names a program.
    std::string line(value);
    for (std::size_t blank = line.find(' '); !line.starts_with('"') && blank != std::string::npos &&
                                             !std::filesystem::is_regular_file(platform::path_of(words.front()));
         blank = line.find(' ', blank + 1)) {
      std::string program = program_named(line.substr(0, blank));
      std::error_code error;
      if (!std::filesystem::is_regular_file(platform::path_of(program), error)) continue;
      words = command_words(line.substr(blank), true);
      words.insert(words.begin(), program);
      break;
    }
    words.push_back(file);
    return {value, words};
#else
    // A setting may carry options ("emacs -nw"), as the shell reads it.
    return {value, {"/bin/sh", "-c", std::string(value) + " \"$@\"", value, file}};
#endif
  }
#ifdef _WIN32
  return {"notepad", {"notepad.exe", file}};
#else
  // Debian's choice of the system's editor, which needs no package beyond
  // the minimal system; else the one every POSIX system has.
  // Root looks in no empty or relative entry of PATH: the board's
  // directory, or another's, could stand there.
  if (std::optional<std::string> found = platform::found_on_path("editor", platform::running_as_root()))
    return {"editor", {*found, file}};
  return {"vi", {"vi", file}};
#endif
}

// A Ctrl-C in the editor is the editor's: we wait on for it, and the editor,
// started with the default action, gets its own.
extern "C" void pass_interrupt(int) {}

// Runs the editor in directory; returns its exit status, or none when it
// could not be started or did not exit.
std::optional<int> run_editor(const Editor& editor, const std::string& directory) {
  flush_output();
  auto previous = std::signal(SIGINT, pass_interrupt);
  std::optional<int> status = platform::run_and_wait(editor.words, nullptr, directory);
  std::signal(SIGINT, previous);
  return status;
}

enum class Answer { edit_again, quit, save_anyway };

// As visudo asks, on the terminal; the end of input quits.
Answer ask(bool may_save) {
  for (;;) {
    print(may_save ? "What now? (e)dit again, (q)uit without saving, (s)ave anyway: "
                   : "What now? (e)dit again, (q)uit without saving: ");
    flush_output();
    std::string answer;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') answer += static_cast<char>(c);
    // What follows starts a line of its own, as after an answer.
    if (c == EOF) print("\n");
    std::size_t first = answer.find_first_not_of(" \t\r");
    char letter =
        first == std::string::npos ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(answer[first])));
    if (letter == 'e') return Answer::edit_again;
    if (letter == 'q' || letter == 'x' || (c == EOF && answer.empty())) return Answer::quit;
    if (letter == 's' && may_save) return Answer::save_anyway;
  }
}

// Names and characters as check shows them: none that a terminal acts on.
void say(const std::string& text) { print(shown_name(text) + "\n"); }

void refuse(const std::string& text) {
  flush_output();
  complain("sagelet edit", text);
}

}  // namespace

std::string_view edited_file_name(EditedFile which) { return shape_of(which).name; }

std::string editable_text(EditedFile which, std::string_view bytes, std::string_view line_end, std::string_view board) {
  FileShape shape = shape_of(which);
  FileParts parts = file_parts(bytes);
  std::string text;
  auto add = [&](const std::string& line) { text += line + std::string(line_end); };
  for (const std::string& line : rules(which, board)) add(line);
  std::size_t used = static_cast<std::size_t>(shape.blocks * shape.lines_per_block);
  for (std::size_t n = 0; n < std::max(used, parts.lines.size()); ++n) {
    int block = static_cast<int>(n) / shape.lines_per_block + 1;
    if (n == used) {
      add("#");
      add(std::string(never_read_header) + ": the lines after " + (which == EditedFile::tips ? "tip " : "line ") +
          std::to_string(shape.blocks) + ", which no run reads; saved after it");
    } else if (n < used && n % static_cast<std::size_t>(shape.lines_per_block) == 0) {
      add("#");
      for (const std::string& line : which == EditedFile::tips ? tip_header(block) : config_header(block)) add(line);
    }
    add(n < parts.lines.size() ? escaped(shown_for_editing(parts.lines[n])) : "");
  }
  return text;
}

SavedForm saved_form(EditedFile which, std::string_view text, std::string_view old_bytes) {
  FileShape shape = shape_of(which);
  FileParts old = file_parts(old_bytes);
  std::optional<std::pair<std::string, std::string>> utf16 = from_utf16(text);
  if (utf16) text = utf16->first;
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());

  // Each line goes to the block whose header stands last above it.
  std::vector<std::vector<std::string>> blocks;
  std::vector<std::string> stray, never_read;
  std::vector<std::string>* current = &stray;
  for (const std::string& line : split_lines(text)) {
    if (is_block_header(line, shape)) {
      current = &blocks.emplace_back();
    } else if (line.starts_with(never_read_header)) {
      current = &never_read;
    } else if (!is_comment(line)) {
      current->push_back(unescaped(line));
    }
  }

  Report report{{}, false, shape.name};
  std::string header = "\"# " + std::string(shape.block) + "\"";
  std::string unit = which == EditedFile::tips ? "tip" : "setting";
  if (!stray.empty())
    report.error(
        0, "text before the first " + header + " line belongs to no " + unit + ": " + name_in_quotes(stray.front()),
        true);
  if (static_cast<int>(blocks.size()) < shape.blocks) {
    report.error(0, std::to_string(blocks.size()) + " " + header + " lines, not " + std::to_string(shape.blocks) +
                        ": saved so, the " + unit + "s from " + std::to_string(blocks.size() + 1) +
                        " on would be empty");
  } else if (static_cast<int>(blocks.size()) > shape.blocks) {
    report.error(0, std::to_string(blocks.size()) + " " + header + " lines, not " + std::to_string(shape.blocks) +
                        ": saved so, the " + unit + "s from " + std::to_string(shape.blocks + 1) +
                        " on would stand where no run reads them");
  }
  // The lines in file order: each block's, cut or filled to its size, then
  // blocks past the last and the lines no run reads.
  std::vector<std::string> file_lines;
  std::vector<std::string> after;
  for (int k = 0; k < std::max(shape.blocks, static_cast<int>(blocks.size())); ++k) {
    std::vector<std::string> block =
        k < static_cast<int>(blocks.size()) ? blocks[static_cast<std::size_t>(k)] : std::vector<std::string>{};
    if (k >= shape.blocks) {
      after.insert(after.end(), block.begin(), block.end());
      continue;
    }
    int count = static_cast<int>(block.size());
    int first_line = k * shape.lines_per_block + 1;
    if (k < static_cast<int>(blocks.size()) && count != shape.lines_per_block) {
      std::string what =
          which == EditedFile::tips ? "tip " + std::to_string(k + 1) : "the " + std::string(config_line_name(k + 1));
      std::string has =
          std::to_string(count) + (count == 1 ? " line" : " lines") + ", not " + std::to_string(shape.lines_per_block);
      if (count > shape.lines_per_block)
        report.error(first_line, what + " has " + has + " (an empty line is one too)", true);
      else
        report.error(first_line,
                     what + " has " + has + ": saved so, " + (count == 0 ? "it" : "its last") + " would be empty");
    }
    block.resize(static_cast<std::size_t>(shape.lines_per_block));
    file_lines.insert(file_lines.end(), block.begin(), block.end());
  }
  after.insert(after.end(), never_read.begin(), never_read.end());
  file_lines.insert(file_lines.end(), after.begin(), after.end());

  SavedForm form;
  for (std::size_t n = 0; n < file_lines.size(); ++n) {
    form.bytes += saved_line(report, shape, static_cast<int>(n + 1), file_lines[n], old);
    form.bytes += "\r\n";
  }
  form.bytes += old.rest;
  form.findings = std::move(report.findings);
  form.loses_text = report.loses_text;
  return form;
}

std::optional<std::string> read_edited_file(EditedFile which, bool for_root) {
  std::optional<ChangeableFile> file = changeable_board_file(edited_file_name(which), for_root);
  if (!file) return std::nullopt;
  return read_whole(file->path);
}

std::vector<Finding> check_saved_bytes(EditedFile which, std::string_view bytes) {
  FileShape shape = shape_of(which);
  std::vector<Finding> report;
  TextReader reader = TextReader::from_memory(bytes);
  if (which == EditedFile::config) {
    try {
      check_config_values(report, read_config(reader));
    } catch (const RunTimeError&) {
      // A 0x1A cut the settings short: said already.
    }
    return report;
  }
  for (int n = 1; n <= tip_line_count && !reader.at_end(); ++n) {
    std::string line = reader.read_line();
    if (line.size() > tip_line_width) {
      report.push_back({std::string(shape.name), n,
                        line_called(shape, n) + ": " + std::to_string(line.size()) +
                            " characters in code page 437; a screen shows " + std::to_string(tip_line_width) + ": " +
                            in_quotes(std::string_view(line).substr(tip_line_width)) + " is cut",
                        Severity::warning});
    }
    check_text(report, shape.name, n, line);
  }
  return report;
}

SaveResult save_edited_file(EditedFile which, std::string_view old_bytes, std::string_view bytes, bool for_root) {
  std::optional<ChangeableFile> file = changeable_board_file(edited_file_name(which), for_root);
  if (!file || read_whole(file->path) != old_bytes) return {false, ""};
  platform::replace_file(file->path + "~", old_bytes, file->path);
  platform::replace_file(file->path, bytes, file->path);
  return {true, file->shown_target};
}

int edit_board(EditedFile which, const std::string& prefix, const OpenBoard& board) {
  std::string name(edited_file_name(which));
  std::string shown = prefix + name;
  // Root follows a link only to a file of the board's owner, also when the
  // owner's rights do the work.
  bool for_root = false;
#ifndef _WIN32
  for_root = platform::running_as_root();
#endif
  std::optional<EditCopy> copy;
  bool edited = false;
  // Nothing the sysop typed is lost where we cannot save it.
  auto keep_copy = [&](const std::string& why) {
    copy->keep = true;
    refuse(why + "; the text is kept in " + copy->file);
    return 1;
  };
  std::vector<std::string> found;
  try {
    found = unpacked(in_board(board, [&] {
      std::optional<std::string> bytes = read_edited_file(which, for_root);
      return packed(bytes ? std::vector<std::string>{*bytes} : std::vector<std::string>{});
    }));
  } catch (const std::exception& error) {
    refuse(shown + ": " + error.what() + "; left as it is");
    return 1;
  }
  try {
    if (found.empty()) {
      refuse(shown + ": missing; nothing to edit");
      return 1;
    }
    const std::string& old_bytes = found.front();
    std::string text = editable_text(which, old_bytes, system_line_end, board.path);
    copy.emplace(name);
    copy->write(text);
    Editor editor = editor_for(copy->file);
    for (;;) {
      std::optional<int> status = run_editor(editor, platform::name_of(copy->directory));
      if (status != 0) {
        refuse("the editor (" + editor.name + ") " +
               (!status ? std::string("could not be started or was stopped")
                        : "ended with status " + std::to_string(*status)) +
               "; " + shown + " is left as it was");
        return 1;
      }
      edited = true;
      std::string now = read_whole(copy->file);
      if (now == text) {
        say(shown + ": no changes; left as it is");
        return 0;
      }
      SavedForm form = saved_form(which, now, old_bytes);
      std::vector<Finding> checked =
          unpacked_findings(in_board(board, [&] { return packed_findings(check_saved_bytes(which, form.bytes)); }));
      form.findings.insert(form.findings.end(), checked.begin(), checked.end());
      std::stable_sort(form.findings.begin(), form.findings.end(), [&](const Finding& a, const Finding& b) {
        return std::pair(a.file != name, a.line) < std::pair(b.file != name, b.line);
      });
      bool errors = std::any_of(form.findings.begin(), form.findings.end(),
                                [](const Finding& finding) { return finding.severity == Severity::error; });
      if (!form.findings.empty())
        print(findings_report(form.findings, prefix, platform::output_is_terminal() && colour_wanted()));
      if (errors) {
        if (!platform::input_is_terminal())
          return keep_copy(shown + " is left as it was: the text has errors, and no terminal to ask at");
        if (form.loses_text) say("Saving it so would lose some of the text.");
        Answer answer = ask(!form.loses_text);
        if (answer == Answer::edit_again) continue;
        if (answer == Answer::quit) {
          say(shown + ": left as it was");
          return 1;
        }
      }
      if (form.bytes == old_bytes) {
        say(shown + ": no changes to the file; left as it is");
        return 0;
      }
      std::vector<std::string> saved = unpacked(in_board(board, [&] {
        SaveResult result = save_edited_file(which, old_bytes, form.bytes, for_root);
        return packed({result.saved ? "saved" : "", result.shown_target});
      }));
      if (saved.size() != 2 || saved[0].empty())
        return keep_copy(shown + " changed while it was being edited; nothing is saved");
      say(shown + ": saved in the board's form; the old file is kept as " + (saved[1].empty() ? shown : saved[1]) +
          "~");
#ifndef _WIN32
      // The timer's sandbox opens the screen directories enable found.
      if (which == EditedFile::config && for_root) return enable_again(board);
      if (which == EditedFile::config && screen_paths_differ(old_bytes, form.bytes) && board_enabled(board.path))
        say(enable_follows(board.path));
#endif
      return 0;
    }
  } catch (const std::exception& error) {
    if (copy && edited) return keep_copy(std::string(error.what()) + "; " + shown + " is left as it was");
    refuse(std::string(error.what()) + "; " + shown + " is left as it was");
    return 1;
  }
}

namespace {

constexpr std::string_view edit_help =
    "Usage: sagelet edit [--config] [--user NAME] [DIR]\n"
    "Opens the tips of sagelet.dat in DIR (default: the current directory) in\n"
    "$VISUAL, $EDITOR or the system's editor, as UTF-8 text: each tip under a\n"
    "comment line with its number and quarter hours. Once the editor ends, the\n"
    "text is checked as 'sagelet check' would check the file, and saved in the\n"
    "board's form (code page 437, CR LF), the old file kept as NAME~, unless the\n"
    "file changed meanwhile. On errors it asks to edit again, to quit or, where\n"
    "nothing is lost, to save anyway; with no terminal it saves nothing.\n"
    "\n"
    "      --config  edit sagelet.cfg instead\n"
    "      --user NAME\n"
    "                as root, read and save the file with NAME's rights (needed\n"
    "                where more than one user may change the board); the editor\n"
    "                runs as root, on root's own copy\n"
    "  -h, --help    show this help and end\n";

constexpr Option edit_options[] = {{"--config", false}, {"--user", true}};

// Not on_board: the board work alone takes the rights the rule gives, never
// the editor.
int run_edit(const Call& call) {
  OpenBoard board = open_board(call.board, call.command);
  return edit_board(call.has("--config") ? EditedFile::config : EditedFile::tips, call.board.prefix(), board);
}

}  // namespace

const Command edit_command{.name = "edit",
                           .summary = "edit the tips (or with --config the settings) in your editor",
                           .help = edit_help,
                           .options = edit_options,
                           .run = run_edit};

}  // namespace sagelet
