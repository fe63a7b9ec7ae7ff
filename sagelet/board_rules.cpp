#include "sagelet/board_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/accounts.h"
#include "platform/children.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/program_format.h"
#include "platform/whole_files.h"
#include "sagelet/fix.h"
#include "sagelet/image_path.h"
#include "sagelet/text_display.h"
#include "sagelet/write_places.h"
#include "screens/screen_texts.h"
#include "textio/program_files.h"
#include "textio/run_time_error.h"
#include "textio/text_reader.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace sagelet {

namespace {

constexpr std::size_t config_line_count = config_lines.size();
constexpr int plain_path_line = config_line_number(&TipConfig::plain_screen_path);
constexpr int ansi_path_line = config_line_number(&TipConfig::ansi_screen_path);
constexpr char end_of_file_mark = 0x1A;
// Of the bytes a long tip line loses, the report quotes this many.
constexpr std::size_t longest_shown_cut = 40;

std::string error_text(ErrorCode code) {
  return std::to_string(error_number(code)) + " \"" + std::string(error_message(code)) + "\"";
}

// How a run ends when a file both programs read cannot be read.
std::string both_stop(ErrorCode code) {
  return "SGLT10-1 ends without a word and writes neither screen; SGLT10-2 stops with " + error_text(code);
}

// The lines as the programs' reader hands them out, found in one pass over
// the file in large blocks, so that a file of any size costs little: the
// first `keep` of them, the count of all, and where a 0x1A ended the data.
struct FileLines {
  std::optional<ErrorCode> error;           // the open failed, or there was no data
  std::vector<std::string> lines;           // the first lines the reader hands out
  std::size_t count = 0;                    // how many it hands out in all
  std::optional<std::uint64_t> early_mark;  // where a 0x1A stands that more bytes follow
  std::uint64_t size = 0;                   // with early_mark: the file's size
  bool mark_begins_line = false;            // the mark stands after a line end, or first
};

// Whether bytes other than 0x1A follow in the file from offset on, and
// where the file ends.
std::pair<bool, std::uint64_t> text_after(std::string_view name, std::uint64_t offset) {
  std::ifstream file(platform::path_of(std::string(name)), std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  std::vector<char> block(64 * 1024);
  bool text = false;
  std::uint64_t size = offset;
  while (file) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    auto got = static_cast<std::size_t>(file.gcount());
    size += got;
    text = text || std::any_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got),
                               [](char byte) { return byte != end_of_file_mark; });
  }
  return {text, size};
}

FileLines read_lines(std::string_view name, std::size_t keep) {
  FileLines result;
  std::optional<std::uint64_t> mark;
  try {
    TextReader reader = TextReader::open_for_scan(name);
    while (result.lines.size() < keep && !reader.at_end()) result.lines.push_back(reader.read_line());
    result.count = result.lines.size() + reader.count_lines();
    if (reader.ended_at_mark()) {
      mark = reader.bytes_taken() - 1;
      result.mark_begins_line = result.count == 0 || reader.line_ended();
    }
    reader.close();
    if (result.count == 0) result.error = ErrorCode::input_past_end_of_file;
  } catch (const RunTimeError& error) {
    result.error = error.code;
  }
  if (mark) {
    auto [text, size] = text_after(name, *mark + 1);
    if (text) result.early_mark = mark;
    result.size = size;
  }
  return result;
}

using Findings = std::vector<Finding>;

// One check of a board: the image it belongs to ("" for this system) and
// what is found.
struct Check {
  std::string root;
  Findings report;
  std::string prefix = "";  // the board directory as the sysop named it: "" or "DIR/"
};

// A file of the board as a command pasted where the sysop is must name it.
std::string file_word(const Check& check, std::string_view file) {
  return shell_path(check.prefix + std::string(file));
}

void add(Findings& report, std::string_view file, int line, std::string text) {
  report.push_back({std::string(file), line, std::move(text), Severity::error});
}

void warn(Findings& report, std::string_view file, int line, std::string text) {
  report.push_back({std::string(file), line, std::move(text), Severity::warning});
}

// A warning that may stand on many lines, summed up in the report after the first few.
void warn_of_kind(Findings& report, std::string_view kind, std::string_view file, int line, std::string text) {
  report.push_back({std::string(file), line, std::move(text), Severity::warning, std::string(kind)});
}

// The bytes a line of UTF-8 text becomes once sagelet fix has turned it into
// code page 437, which is what callers are then shown; any other line as it is.
std::string as_shown_once_fixed(const std::string& text) { return utf8_text(text) ? fix_bytes(text).fixed : text; }

// The control bytes a terminal acts on, by the names sysops know them by.
constexpr std::pair<unsigned char, std::string_view> control_names[] = {
    {0x07, "BEL"}, {0x08, "BS"}, {0x0A, "LF"}, {0x0B, "VT"}, {0x0C, "FF"}, {0x0D, "CR"}, {0x1B, "ESC"}, {0x7F, "DEL"},
};

// A control byte as every message shows it, with its name where it has one.
std::string control_name(unsigned char byte) {
  std::string shown = shown_name(std::string(1, static_cast<char>(byte)));
  for (auto [value, name] : control_names) {
    if (value == byte) return shown + " (" + std::string(name) + ")";
  }
  return shown;
}

// Tabs have a finding of their own; 0x1A never stands in a line and the
// reader drops NULs; an LF alone stays in its line, and so does the byte
// after it, a CR too.
void check_control_bytes(Findings& report, std::string_view file, int line, std::string_view text) {
  std::size_t first = std::string_view::npos;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      if (count++ == 0) first = i;
    }
  }
  if (count == 0) return;
  std::string more = count > 1 ? " and " + std::to_string(count - 1) + " more" : "";
  warn_of_kind(report, "lines with control bytes", file, line,
               "control byte " + control_name(static_cast<unsigned char>(text[first])) + " at byte " +
                   std::to_string(first + 1) + more +
                   ": callers' terminals act on control bytes instead of showing them (an ESC sequence can move the "
                   "cursor, recolour "
                   "the screen or set the terminal's title; BEL rings); take them out unless they are meant");
}

}  // namespace

void check_text(std::vector<Finding>& report, std::string_view file, int line, std::string_view text) {
  if (std::optional<std::string_view> sequence = utf8_text(text)) {
    // A C1 control would act on the sysop's terminal; show its bytes.
    bool control =
        static_cast<unsigned char>((*sequence)[0]) == 0xC2 && static_cast<unsigned char>((*sequence)[1]) < 0xA0;
    std::string as_written = control ? shown_text(*sequence) : std::string(*sequence);
    // The byte order mark an editor puts first is invisible: named, not quoted.
    std::string what = line == 1 && text.starts_with("\xEF\xBB\xBF") && sequence->data() == text.data()
                           ? "its byte order mark, EF BB BF at the start of the file,"
                           : "\"" + as_written + "\"";
    warn_of_kind(report, "lines of UTF-8 text", file, line,
                 "UTF-8 text (" + what + " shows as " + in_quotes(*sequence) +
                     " on callers' CP437 terminals); convert the file to code page 437 with: sagelet fix");
  }
  if (std::string_view::size_type tab = text.find('\t'); tab != std::string_view::npos) {
    warn_of_kind(report, "lines with a tab byte", file, line,
                 "tab byte at byte " + std::to_string(tab + 1) +
                     ": callers' terminals jump to the next tab stop and the line no longer lines up; use spaces "
                     "(expand -t 8)");
  }
  check_control_bytes(report, file, line, text);
}

namespace {

// A line end of LF alone is data to the reader: it keeps the LF inside the
// line it returns. Where the file is short of lines that its LFs would
// have made, it was written with such line ends; a stray LF inside a line
// is a control byte like any other (check_text).
void check_line_ends(Check& check, std::string_view file, const FileLines& read, std::size_t lines_used) {
  if (read.count >= lines_used) return;
  std::size_t first = 0, feeds = 0;
  for (std::size_t i = 0; i < read.lines.size(); ++i) {
    auto in_line = static_cast<std::size_t>(std::count(read.lines[i].begin(), read.lines[i].end(), '\n'));
    if (in_line && !feeds) first = i + 1;
    feeds += in_line;
  }
  if (feeds < lines_used - read.count) return;
#ifdef _WIN32
  add(check.report, file, static_cast<int>(first),
      "lines end with LF alone, so the programs read them as one line; convert to CR LF with: sagelet fix");
#else
  add(check.report, file, static_cast<int>(first),
      "lines end with LF alone, so the programs read them as one line; convert to CR LF with: sagelet fix (or: "
      "unix2dos " +
          file_word(check, file) + ")");
#endif
}

// A 0x1A ends the data for the reader; only one at the very end is harmless.
void check_end_mark(Findings& report, std::string_view file, const FileLines& read, std::size_t lines_used) {
  if (!read.early_mark) return;
  // After a line end the mark begins a line of its own; otherwise it ends
  // the last line read.
  std::size_t line = read.mark_begins_line ? read.count + 1 : read.count;
  if (line > lines_used) return;
  (file == tips_file_name ? warn : add)(
      report, file, static_cast<int>(line),
      "a 0x1A byte (end-of-file mark) stands here before the end: the programs read nothing after it (" +
          std::to_string(read.size - *read.early_mark - 1) + " more bytes)");
}

// A missing file of the board comes back from the copy edit and fix keep,
// else from the install's sample.
std::string from_sample(const Check& check, std::string_view file, ErrorCode error) {
  if (error != ErrorCode::file_not_found) return "";
  std::string backup = std::string(file) + "~";
#ifdef _WIN32
  // The board's own sagelet.exe has no sample beside it; the zip's has.
  std::string sample = "the unpacked zip's bin\\sagelet.exe init" +
                       (check.prefix.empty() ? "" : " " + shell_path(check.prefix)) +
                       " copies the sample board's into place";
#else
  std::string sample = "sagelet init" + (check.prefix.empty() ? "" : " " + shell_path(check.prefix)) +
                       " copies the sample board's into place";
#endif
  if (platform::file_facts(backup).kind != platform::FileKind::regular) return "; " + sample;
#ifdef _WIN32
  std::string copy = "copy ";
#else
  std::string copy = "cp -p ";
#endif
  return "; the old one is kept as " + backup + ": put it back with: " + copy + file_word(check, backup) + " " +
         file_word(check, file) + " (or " + sample + ")";
}

// UTF-16 text, as an editor saves "Unicode": the programs would read a NUL
// beside each ASCII byte and show broken tips. Whether the file is so.
bool check_utf16(Findings& report, std::string_view file) {
  platform::OpenResult input = platform::open_for_reading(file);
  if (input.error != ErrorCode::none) return false;
  char mark[2];
  platform::BlockResult got = platform::read_block(input.handle, mark, sizeof mark);
  platform::close_file(input.handle);
  std::string_view start(mark, got.count);
  if (start != "\xFF\xFE" && start != "\xFE\xFF") return false;
  add(report, file, 1,
      std::string(start == "\xFF\xFE" ? "UTF-16 LE text (its byte order mark FF FE"
                                      : "UTF-16 BE text (its byte order mark FE FF") +
          " starts the file): the programs read it as code page 437 bytes, a NUL beside each letter, and show broken "
          "tips; convert it with: sagelet fix (or save it as UTF-8)");
  return true;
}

// An input that is no regular file: a run would wait at it, or never end.
bool check_input_kind(Findings& report, std::string_view file) {
  std::optional<std::string> why = input_kind_problem(std::string(file));
  if (!why) return false;
  add(report, file, 0, *why + " (the timer stops a run after a minute); make it a regular file");
  return true;
}

// The plain screen is opened by SGLT10-1, the ANSI screen by SGLT10-2.
std::string screen_outcome(int line, ErrorCode error) {
  if (line == plain_path_line)
    return "SGLT10-1 meets " + error_text(error) + " and ends without a word: neither screen is written";
  return "the plain screen is written, then SGLT10-2 stops with " + error_text(error);
}

// A file of the board directory ("" for the directory itself); a link to
// the image's own file is followed within the image.
std::string board_file(const Check& check, std::string_view file) {
  std::string path = file.empty() ? "." : std::string(file);
  std::error_code no_link;
  std::filesystem::path target = std::filesystem::read_symlink(platform::path_of(path), no_link);
  if (!no_link && target.is_absolute()) path = in_image(check.root, platform::name_of(target));
  return path;
}

#ifndef _WIN32
// The board directory (the current one) as the system, or the image, names it.
std::optional<std::string> board_directory(const Check& check) {
  std::error_code error;
  std::string here = platform::name_of(std::filesystem::current_path(error));
  if (error) return std::nullopt;
  if (check.root.empty()) return here;
  if (!here.starts_with(check.root + "/")) return std::nullopt;
  return here.substr(check.root.size());
}
#endif

// Whose rights the check has, named in what they may not write: in root's
// check of another user's board, and in enable's, those the pair runs with.
std::string checker() {
#ifdef _WIN32
  return "you";
#else
  std::optional<platform::Account> user = platform::user_by_id("", ::geteuid());
  return user ? user->name : "user " + std::to_string(::geteuid());
#endif
}

#ifndef _WIN32
// A run makes the new screen beside the old one, where its links lead;
// where it may make no file there, it writes the old one in place, and
// callers may see it half-written.
void check_screen_directory(Check& check, int line, const std::string& path) {
  std::filesystem::path end = platform::path_of(link_end("", path));
  std::string directory = end.has_parent_path() ? platform::name_of(end.parent_path()) : ".";
  if (may_make_file_in(directory)) return;
  std::string who = checker();
  warn(check.report, config_file_name, line,
       std::string(config_line_name(line)) + " " + name_in_quotes(path) + ": it is written in " +
           name_in_quotes(directory) + ", where " + who +
           " may make no new file, so a run writes the screen in place and callers may see it half-written; let " +
           who + " write that directory, or name one " + who + " may write");
}
#endif

#ifndef _WIN32
// A path as DOS and Windows write it names, here, a file of that very name:
// '\\' is no separator and "C:" no drive.
void check_dos_path(Findings& report, int line, const std::string& where, const std::string& path) {
  bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  if (!drive && path.find('\\') == std::string::npos) return;
  warn(report, config_file_name, line,
       where + ": " + (drive ? "a DOS drive path" : "backslashes") + ": here '\\' separates no directories" +
           (drive ? " and \"" + path.substr(0, 2) + "\" is no drive" : "") +
           ", so the programs write a file of that very name in the board directory; name it as Linux does, with '/' "
           "(e.g. /srv/bbs/screens/TIPS.ASC)");
}
#endif

void check_screen_path(Check& check, int line, const std::string& path) {
  Findings& report = check.report;
  std::string_view what = config_line_name(line);
  std::string where = std::string(what) + " " + name_in_quotes(path);
  if (path.empty()) {
    add(report, config_file_name, line,
        std::string(what) + " is empty; " + screen_outcome(line, ErrorCode::bad_file_name_or_number));
    return;
  }
#ifndef _WIN32
  check_dos_path(report, line, where, path);
#endif
  // A link in an image is followed within it, as a run there follows it.
  std::string written = in_image(check.root, link_end(check.root, path));
  platform::FileKind kind = platform::file_facts(written).kind;
  if (kind == platform::FileKind::fifo || kind == platform::FileKind::socket) {
    add(report, config_file_name, line,
        where + ": a " + (kind == platform::FileKind::fifo ? "FIFO" : "socket") +
            ": a run waits at it until something reads it (the timer stops a run after a minute); name a regular file");
    return;
  }
  if (kind == platform::FileKind::device) {
    warn(report, config_file_name, line, where + ": a device: the screen goes to the device and no file keeps it");
    return;
  }
#ifndef _WIN32
  // A screen replaced whole is written in its directories, which the timer
  // opens for writing: never one of the system's.
  std::optional<std::string> board = board_directory(check);
  for (const std::string& directory : board&& kind != platform::FileKind::null_device
                                          ? screen_directories(check.root, *board, path)
                                          : std::vector<std::string>()) {
    if (!system_directory(directory)) continue;
    add(report, config_file_name, line,
        where + ": it is written in " + name_in_quotes(directory) +
            ", a directory of the system's, which the timer never opens for writing; name a directory of the "
            "board's own");
    return;
  }
  // In the timer's sandbox a directory its drop-in does not open is read
  // only, whoever owns it: the drop-in was written for another sagelet.cfg.
  std::optional<std::vector<std::string>> sandbox = sandbox_writable();
  if (sandbox && board && kind != platform::FileKind::null_device) {
    std::string directory = screen_directories(check.root, *board, path).back();
    if (!within(*sandbox, directory)) {
      ErrorCode error = platform::probe_for_writing(written);
      add(report, config_file_name, line,
          where + ": it is written in " + name_in_quotes(directory) +
              ", which the timer's sandbox may not write: it was set up for the screen directories sagelet.cfg named "
              "when the board was enabled; enable it again (" +
              enable_command_for(*board) + ")" +
              (error == ErrorCode::none ? "" : "; until then " + screen_outcome(line, error)));
      return;
    }
  }
#endif
  ErrorCode error = platform::probe_for_writing(written);
#ifndef _WIN32
  bool replaced_whole = kind == platform::FileKind::regular && check.root.empty();
  if (error == ErrorCode::none && replaced_whole) check_screen_directory(check, line, path);
#endif
  if (error == ErrorCode::none) return;
  std::error_code no_such;  // a directory we may not look into is none
  std::string why = error == ErrorCode::path_not_found  ? ": its directory is missing"
                    : error == ErrorCode::bad_file_name ? ": not a name a file can have"
                    : std::filesystem::is_directory(platform::path_of(written), no_such)
                        ? ": it is a directory"
                        : ": " + missing_write_right(checker(), written);
  add(report, config_file_name, line, where + why + "; " + screen_outcome(line, error));
}

// The board's files as the programs know them: by device and number, so
// that a link of either kind is its target; a file not yet there, by name.
bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  platform::FileIdentity first = platform::identify_file(a);
  if (first.known) return first == platform::identify_file(b);
  if (platform::identify_file(b).known) return false;
  // Where the links lead, as the programs compare them.
  return platform::same_place(a, b);
}

// Two of the board's files that are one: the later write destroys the
// other, or the programs refuse it.
void check_same_files(Check& check, const std::string& plain_path, const std::string& ansi_path) {
  Findings& report = check.report;
  struct Screen {
    int line;
    std::string configured;
    std::string path;
  };
  std::string program = board_file(check, ansi_program);
  for (const Screen& screen : {Screen{plain_path_line, plain_path, in_image(check.root, plain_path)},
                               Screen{ansi_path_line, ansi_path, in_image(check.root, ansi_path)}}) {
    std::string names = std::string(config_line_name(screen.line)) + " names the same file as ";
    bool names_a_program = false;
    for (std::string_view input : {config_file_name, tips_file_name}) {
      if (same_file(screen.path, std::string(input)))
        add(report, config_file_name, screen.line,
            names + std::string(input) + "; " + screen_outcome(screen.line, ErrorCode::path_file_access_error));
    }
    // SGLT10-1 will not write over the program it hands over to, nor
    // SGLT10-2 over its own file.
    if (same_file(screen.path, program)) {
      names_a_program = true;
      add(report, config_file_name, screen.line,
          names + std::string(ansi_program) + "; " + screen_outcome(screen.line, ErrorCode::path_file_access_error));
    }
    // Nor SGLT10-2 over the program that starts it, there or not.
    if (screen.line == ansi_path_line && same_file(screen.path, board_file(check, plain_program))) {
      names_a_program = true;
      add(report, config_file_name, screen.line,
          names + std::string(plain_program) + "; " + screen_outcome(screen.line, ErrorCode::path_file_access_error));
    }
    // Nor either over any program, wherever the pair is started from: the
    // programs tell one by its header.
    if (!names_a_program && !screen.configured.empty() &&
        platform::is_program_file(in_image(check.root, link_end(check.root, screen.configured))))
      add(report, config_file_name, screen.line,
          std::string(config_line_name(screen.line)) + " " + name_in_quotes(screen.configured) +
              ": a program file, which no screen replaces; " +
              screen_outcome(screen.line, ErrorCode::path_file_access_error));
  }
  if (same_file(in_image(check.root, plain_path), in_image(check.root, ansi_path))) {
    add(report, config_file_name, ansi_path_line,
        std::string(config_line_name(ansi_path_line)) + " names the same file as the " +
            std::string(config_line_name(plain_path_line)) + ": the ANSI screen overwrites the plain one");
  }
}

// The hidden name a run writes a screen under before it takes the screen's
// place: ".NAME.XXXXXX", six letters or digits at the end. A NAME so long
// that the hidden name would pass the systems' 255 is cut (in bytes on
// Linux, in UTF-16 units on Windows, each one byte of UTF-8 or more), so
// for such a name a start of it as long or longer does.
bool is_unfinished_screen(std::string_view entry, std::string_view screen_name) {
  constexpr std::size_t suffix = 6;
  constexpr std::size_t longest_kept = 255 - 2 - suffix;
  if (entry.size() < 2 + suffix + 1 || entry[0] != '.' || entry[entry.size() - suffix - 1] != '.') return false;
  for (char c : entry.substr(entry.size() - suffix)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  std::string_view kept = entry.substr(1, entry.size() - suffix - 2);
  return kept == screen_name || (kept.size() >= longest_kept && screen_name.starts_with(kept));
}

// A run stopped outright (SIGKILL, a power cut) leaves the screen it was
// writing beside the real one, under a hidden name.
void find_leftovers(std::vector<std::string>& found, const Check& check, const std::string& screen_path) {
  if (screen_path.empty()) return;
  std::filesystem::path screen;
  try {
    // The screen is written where its links lead, as the programs follow them.
    screen = platform::path_of(in_image(check.root, link_end(check.root, screen_path)));
  } catch (const std::runtime_error&) {
    return;
  }
  // The programs write no screen under a name no file can have. The name
  // alone is tested: a FIFO or a device there must not be opened.
  if (platform::check_path(platform::name_of(screen)) != ErrorCode::none) return;
  std::error_code error;
  std::string name = platform::name_of(screen.filename());
  std::filesystem::path directory = screen.parent_path();
  try {
    for (const auto& entry : std::filesystem::directory_iterator(directory.empty() ? "." : directory, error)) {
      std::string entry_name = platform::name_of(entry.path().filename());
      if (is_unfinished_screen(entry_name, name)) found.push_back(platform::name_of(directory / entry_name));
    }
  } catch (const std::filesystem::filesystem_error&) {
    // A directory that cannot be listed to its end: what was found stands.
  }
}

void check_leftovers(Check& check, const std::string& plain_path, const std::string& ansi_path) {
  Findings& report = check.report;
  std::vector<std::string> found;
  find_leftovers(found, check, plain_path);
  find_leftovers(found, check, ansi_path);
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (const std::string& leftover : found)
    warn_of_kind(report, "files left by stopped runs", leftover, 0,
                 "left by a run that was stopped outright; remove it");
}

// The values of the lines once read.
void check_values(Check& check, const TipConfig& values);

void check_config(Check& check, TipConfig* checked) {
  Findings& report = check.report;
  if (check_input_kind(report, config_file_name) || check_utf16(report, config_file_name)) return;
  FileLines config = read_lines(config_file_name, config_line_count);
  if (config.error && *config.error != ErrorCode::input_past_end_of_file) {
    std::string what = *config.error == ErrorCode::file_not_found ? "missing; " : "cannot be read; ";
    add(report, config_file_name, 0,
        what + both_stop(*config.error) + from_sample(check, config_file_name, *config.error));
    return;
  }
  check_line_ends(check, config_file_name, config, config_line_count);
  check_end_mark(report, config_file_name, config, config_line_count);
  const std::vector<std::string>& lines = config.lines;
  std::size_t count = config.count;
  if (count < config_line_count) {
    add(report, config_file_name, static_cast<int>(count + 1),
        "the file ends before line " + std::to_string(count + 1) + " (the " + std::string(config_lines[count].name) +
            "); " + std::to_string(config_line_count) +
            " lines are needed: " + both_stop(ErrorCode::input_past_end_of_file));
    return;
  }

  TipConfig values;
  for (std::size_t n = 0; n < config_line_count; ++n) values.*config_lines[n].field = lines[n];
  if (checked) *checked = values;
  check_values(check, values);
}

void check_values(Check& check, const TipConfig& values) {
  Findings& report = check.report;
  check_text(report, config_file_name, 1, values.bbs_name);
  std::size_t name_size = as_shown_once_fixed(values.bbs_name).size();
  if (name_size > longest_board_name) {
    std::string converted = name_size == values.bbs_name.size() ? "" : " once converted to code page 437";
    warn(report, config_file_name, 1,
         "the board name is " + std::to_string(name_size) + " bytes" + converted + ": the title line is " +
             std::to_string(name_size + 1 + title_suffix.size()) +
             " columns wide and wraps on callers' 80-column screens (a full row wraps too, leaving a blank row); keep "
             "it to " +
             std::to_string(longest_board_name) + " bytes");
  }
  check_screen_path(check, plain_path_line, values.plain_screen_path);
  check_screen_path(check, ansi_path_line, values.ansi_screen_path);
  check_same_files(check, values.plain_screen_path, values.ansi_screen_path);
  check_leftovers(check, values.plain_screen_path, values.ansi_screen_path);
}

}  // namespace

void check_config_values(std::vector<Finding>& report, const TipConfig& values, const std::string& root) {
  Check check{root, {}};
  check_values(check, values);
  report.insert(report.end(), check.report.begin(), check.report.end());
}

namespace {

// "36 lines (12 tips of 3)"
std::string tips_shape() {
  return std::to_string(tip_line_count) + " lines (" + std::to_string(tip_count) + " tips of " +
         std::to_string(lines_per_tip) + ")";
}

void check_tips(Check& check) {
  Findings& report = check.report;
  if (check_input_kind(report, tips_file_name) || check_utf16(report, tips_file_name)) return;
  FileLines tips = read_lines(tips_file_name, tip_line_count);
  if (tips.error) {
    std::string what = *tips.error == ErrorCode::file_not_found           ? "missing; "
                       : *tips.error == ErrorCode::input_past_end_of_file ? "holds no data; "
                                                                          : "cannot be read; ";
    add(report, tips_file_name, 0, what + both_stop(*tips.error) + from_sample(check, tips_file_name, *tips.error));
    return;
  }
  check_line_ends(check, tips_file_name, tips, tip_line_count);
  check_end_mark(report, tips_file_name, tips, tip_line_count);
  const std::vector<std::string>& lines = tips.lines;
  std::size_t count = tips.count;
  if (count < tip_line_count) {
    warn(report, tips_file_name, static_cast<int>(count + 1),
         "the file ends after line " + std::to_string(count) + ": the programs show " + tips_shape() + ", so lines " +
             std::to_string(count + 1) + " to " + std::to_string(tip_line_count) + " are blank");
  } else if (count > tip_line_count) {
    warn(report, tips_file_name, tip_line_count + 1,
         "lines " + std::to_string(tip_line_count + 1) + " to " + std::to_string(count) +
             " are never shown: the programs read " + tips_shape());
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Callers see a UTF-8 line as it is once fixed.
    const std::string line = as_shown_once_fixed(lines[i]);
    std::string converted = line.size() == lines[i].size() ? "" : " once converted to code page 437";
    int number = static_cast<int>(i + 1);
    if (line.size() > tip_line_width) {
      // The reader keeps the first 32,767 bytes of a longer line.
      bool longer = line.size() >= TextReader::max_line_length;
      std::string_view cut = std::string_view(line).substr(tip_line_width);
      std::string shown =
          cut.size() > longest_shown_cut ? in_quotes(cut.substr(0, longest_shown_cut)) + " and more" : in_quotes(cut);
      warn_of_kind(report, "tip lines over " + std::to_string(tip_line_width) + " bytes", tips_file_name, number,
                   std::to_string(line.size()) + (longer ? " bytes or more" : " bytes") + converted + ", " +
                       std::to_string(tip_line_width) + " are shown: bytes " + std::to_string(tip_line_width + 1) +
                       " to " + (longer ? "the end" : std::to_string(line.size())) + " are cut: " + shown);
    }
    check_text(report, tips_file_name, number, lines[i]);
  }
}

// Whether this system starts the file: a program built for it as sagelet
// itself is, or on Linux a script, which the kernel hands to its
// interpreter. The system of an image may be another: there any program
// file of its kind will do.
std::string program_fault(const Check& check, const std::string& path) {
  using platform::ProgramKind;
  platform::ProgramFormat own = platform::program_format(platform::own_program().value_or(""));
  platform::ProgramFormat file = platform::program_format(path);
  if (own.kind == ProgramKind::none || file == own ||
      (file.kind == ProgramKind::script && own.kind == ProgramKind::elf))
    return "";
  if (!check.root.empty() && file.kind == own.kind) return "";
  return file.kind == ProgramKind::elf || file.kind == ProgramKind::pe ? "built for another system"
                                                                       : "not a program file";
}

// Two files of the same bytes: a program copied under the other's name.
bool same_bytes(const std::string& a, const std::string& b) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(platform::path_of(a), error);
  if (error || size != std::filesystem::file_size(platform::path_of(b), error) || error) return false;
  std::ifstream first(platform::path_of(a), std::ios::binary), second(platform::path_of(b), std::ios::binary);
  std::vector<char> one(64 * 1024), other(64 * 1024);
  while (first && second) {
    first.read(one.data(), static_cast<std::streamsize>(one.size()));
    second.read(other.data(), static_cast<std::streamsize>(other.size()));
    if (first.gcount() != second.gcount() || !std::equal(one.begin(), one.begin() + first.gcount(), other.begin()))
      return false;
  }
  return first.eof() && second.eof();
}

// The SGLT10-1.EXE files that may run the board: the board's own, the one
// installed beside sagelet and the first on PATH.
std::vector<std::string> plain_programs() {
  std::string own = platform::own_directory().value_or("");
  return {std::string(plain_program), own.empty() ? "" : own + "/" + std::string(plain_program),
          platform::found_on_path(std::string(plain_program)).value_or("")};
}

// The shell command that puts the program file into the current directory,
// in the words the sysop types: a symbolic link, in place of a file of that
// name there when replacing. Links need a privilege on Windows: there a
// copy, in the Command Prompt's words, which asks before it replaces.
std::string bring_here_command(const std::string& program, [[maybe_unused]] bool replacing) {
#ifdef _WIN32
  return "copy " + shell_word(platform::name_of(platform::path_of(program).make_preferred())) + " .";
#else
  return (replacing ? "ln -sf " : "ln -s ") + shell_path(program) + " .";
#endif
}

void check_ansi_program(Check& check) {
  Findings& report = check.report;
  std::string path = board_file(check, ansi_program);
  platform::FileKind kind = platform::file_facts(path).kind;
  // Where a wrong file stands, the right one goes in its place.
  std::error_code no_file;
  bool replacing = kind != platform::FileKind::missing ||
                   std::filesystem::is_symlink(platform::path_of(path), no_file) ||
                   std::filesystem::is_symlink(platform::path_of(ansi_program), no_file);
  std::string hint = replacing ? "; put a copy or a link in its place, e.g.: " : "; put a copy or a link here, e.g.: ";
  std::string installed = platform::own_directory().value_or("") + "/" + std::string(ansi_program);
  // The one installed beside sagelet, else the package's.
  std::string real_second = std::filesystem::exists(platform::path_of(installed), no_file)
                                ? installed
                                : "/usr/bin/" + std::string(ansi_program);
  hint += bring_here_command(real_second, replacing);
#ifdef _WIN32
  // The command copies into the board named, wherever the sysop stands.
  if (!check.prefix.empty() && hint.ends_with(" .")) {
    std::string directory = check.prefix.substr(0, check.prefix.size() - 1);
    hint.replace(hint.size() - 1, 1, "\"" + platform::name_of(platform::path_of(directory).make_preferred()) + "\"");
  }
#endif
  std::string outcome = ": SGLT10-1 writes the plain screen but cannot start SGLT10-2, so no ANSI screen is written";
  if (kind == platform::FileKind::fifo || kind == platform::FileKind::device || kind == platform::FileKind::socket) {
    add(report, ansi_program, 0,
        "is no program file but a " +
            std::string(kind == platform::FileKind::fifo     ? "FIFO"
                        : kind == platform::FileKind::device ? "device"
                                                             : "socket") +
            ": SGLT10-1 would wait at it when it hands over" + hint);
    return;
  }
  char header[platform::program_header_size];
  ErrorCode error = platform::read_program_header(path, header, sizeof header);
  if (error == ErrorCode::file_not_found) {
    std::string what = std::filesystem::exists(platform::path_of(path), no_file) ? "not a program file" : "missing";
    // A link to nothing: a new link must take its place (ln -sf), not stand beside it.
    std::filesystem::path target = std::filesystem::read_symlink(platform::path_of(ansi_program), no_file);
    if (!no_file && what == "missing")
      what = "a link to " + name_in_quotes(platform::name_of(target)) + ", which is not there (a dangling link)";
    add(report, ansi_program, 0, what + outcome + hint);
    return;
  }
  if (error != ErrorCode::none) {
    add(report, ansi_program, 0, "cannot be read (" + error_text(error) + ")" + outcome);
    return;
  }
  if (std::string fault = program_fault(check, path); !fault.empty()) {
    add(report, ansi_program, 0, fault + outcome + hint);
    return;
  }
  // A stray SGLT10-1.EXE in the board that is SGLT10-2 itself, as the one
  // installed is, hands over to nothing: no SGLT10-1 for this test. The
  // installed programs are what the timer runs, and always count: an
  // installed SGLT10-2.EXE that is SGLT10-1 is a fault too.
  auto same_program = [](const std::string& a, const std::string& b) {
    platform::FileIdentity one = platform::identify_file(a);
    return one.known ? one == platform::identify_file(b) || same_bytes(a, b) : false;
  };
  for (const std::string& first : plain_programs()) {
    if (first.empty() || (first == plain_program && same_program(first, real_second))) continue;
    bool same = platform::identify_file(first) == platform::identify_file(path);
    if (!same && !same_bytes(first, path)) continue;
    add(report, ansi_program, 0,
        (same ? "is the same file as " : "is a copy of ") +
            (first == plain_program ? std::string("SGLT10-1.EXE beside it") : name_in_quotes(first)) +
            ": SGLT10-1 would hand over to itself, so no ANSI screen is written" + hint);
    return;
  }
  std::string board_first = board_file(check, plain_program);
  if (same_program(board_first, path)) {
    bool same = platform::identify_file(board_first) == platform::identify_file(path);
    warn(report, plain_program, 0,
         std::string(same ? "is the same file as " : "is a copy of ") + std::string(ansi_program) +
             " beside it: the timer runs the installed SGLT10-1.EXE, not this one; run by hand it is SGLT10-2 and "
             "writes the ANSI "
             "screen only, no plain screen; remove it (rm " +
             file_word(check, plain_program) + ")");
  }
  if (!platform::may_execute(path)) {
    add(report, ansi_program, 0,
        "not executable" + outcome + "; make it so with: chmod +x " + file_word(check, ansi_program));
  }
}

#ifndef _WIN32
// Whom the pair runs as, for the findings that depend on it: the user named,
// or for root's own check the board's owner, as the timer runs it; root
// only for a board of root's own.
std::optional<std::uint32_t> pair_user(const Check& check, std::optional<std::uint32_t> runs_as) {
  if (!runs_as && !platform::running_as_root()) return std::nullopt;
  if (runs_as && *runs_as != 0) return runs_as;
  return platform::file_facts(board_file(check, "")).owner;
}

// The pair runs SGLT10-2.EXE from the board directory with the rights of
// the user it runs as, and writes where sagelet.cfg says: whoever else may
// write any of these runs code as that user.
void check_others_may_write(Check& check, std::uint32_t runs_as, const std::string& runner) {
  Findings& report = check.report;
  auto name = [&check](std::uint32_t id) { return user_name(check.root, id); };
  for (std::string_view file : {std::string_view(), config_file_name, tips_file_name, ansi_program}) {
    platform::FileFacts facts = platform::file_facts(board_file(check, file));
    if (facts.kind == platform::FileKind::missing) continue;
    std::string who;
    if (facts.owner != runs_as && facts.owner != 0) {
      who = "its owner " + name(facts.owner);
    } else if (facts.anyone_may_write) {
      who = "any user (it is writable by others)";
    } else if (facts.group_may_write) {
      std::optional<platform::Account> group = platform::group_by_id(check.root, facts.group);
      who = "the users of group " + (group ? group->name : std::to_string(facts.group));
    }
    if (who.empty()) continue;
    std::string mend = runs_as == 0 ? "run the pair as that user (sagelet enable does), or keep the board root's own"
                                    : "let only " + name(runs_as) + " write it (chown, chmod go-w)";
    warn(report, file, 0,
         std::string(file.empty() ? "the board directory" : "it") + " may be written by " + who +
             ", who could then run code as " + runner + "; " + mend);
  }
}

#endif

}  // namespace

std::optional<std::string> input_kind_problem(const std::string& file) {
  switch (platform::file_facts(file).kind) {
    case platform::FileKind::fifo:
      return "a FIFO: a run would wait for ever";
    case platform::FileKind::device:
      return "a device: a run would read from it and may wait, or never end";
    case platform::FileKind::socket:
      return "a socket: a run cannot read it";
    default:
      return std::nullopt;
  }
}

namespace {

// Neither input of the board is there, not even as a link or the copy edit
// keeps: the directory was never a board.
bool holds_no_board() {
  for (std::string_view file : {config_file_name, tips_file_name}) {
    for (std::string name : {std::string(file), std::string(file) + "~"}) {
      std::error_code no_entry;
      if (std::filesystem::symlink_status(platform::path_of(name), no_entry).type() !=
          std::filesystem::file_type::not_found)
        return false;
    }
  }
  return true;
}

}  // namespace

std::vector<Finding> check_board(const BoardPlace& board, [[maybe_unused]] std::optional<std::uint32_t> runs_as,
                                 TipConfig* checked) {
  Check check{board.root, {}, board.prefix()};
  if (holds_no_board()) {
    std::string here = board.prefix().empty() ? "." : shell_path(board.prefix());
    std::string mend = "make one here with: sagelet init " + here;
#ifndef _WIN32
    // init makes none there.
    std::optional<std::string> directory = board_directory(check);
    if (directory && system_directory(*directory))
      mend =
          "it is a directory of the system's, where no board may stand: make one in a directory of its own with: "
          "sagelet init DIR";
#endif
    add(check.report, "", 0,
        "holds no board: no " + std::string(config_file_name) + ", no " + std::string(tips_file_name) + "; " + mend);
    return check.report;
  }
#ifndef _WIN32
  bool chosen = runs_as && *runs_as != 0;
  runs_as = pair_user(check, runs_as);
#endif
  check_config(check, checked);
  check_tips(check);
  check_ansi_program(check);
#ifndef _WIN32
  if (runs_as) {
    std::string user = user_name(check.root, *runs_as);
    std::string runner = *runs_as == 0 ? "root, as whom a check of root's own board supposes the pair runs"
                         : chosen      ? user + ", as whom the pair is to run"
                                       : user + ", the board's owner, as whom the timer runs the pair";
    check_others_may_write(check, *runs_as, runner);
  }
#endif
  return check.report;
}

}  // namespace sagelet
