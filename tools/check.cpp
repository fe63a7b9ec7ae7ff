/*
 * Finds what would make a run of the two programs fail or look wrong, and turns the findings into
 * a printed report. check_board runs three checks in turn, on the configuration, the tips and the
 * second program, and each appends to one shared list through add or warn. The input files are
 * opened by bare name, so the board must be the current directory before the call. Line ends and
 * length are judged before the contents of single lines, since a wrong split shifts what later
 * lines mean. findings_report only formats the list and reads no file.
 */
#include "tools/check.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/files.h"
#include "platform/process.h"
#include "textio/run_time_error.h"
#include "textio/text_reader.h"
#include "screens/screen_texts.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"
#include "tools/sysop_platform.h"
#include "tools/text_display.h"

namespace {

constexpr std::string_view second_program = "SGLT10-2.EXE";
constexpr std::size_t config_line_count = config_lines.size();
constexpr int plain_path_line = config_line_number(&TipConfig::plain_screen_path);
constexpr int ansi_path_line = config_line_number(&TipConfig::ansi_screen_path);
// The title line is a space, the name and the suffix; past 80 columns it wraps.
constexpr std::size_t longest_board_name = 80 - 1 - title_suffix.size();
constexpr char end_of_file_mark = 0x1A;

std::string error_text(ErrorCode code) {
  return std::to_string(error_number(code)) + " \"" + std::string(error_message(code)) + "\"";
}

// How a run ends when a file both programs read cannot be read.
std::string both_stop(ErrorCode code) {
  return "SGLT10-1 ends without a word and writes neither screen; SGLT10-2 stops with " + error_text(code);
}

struct FileLines {
  std::optional<ErrorCode> error;  // the open failed, or there was no data
  std::vector<std::string> lines;      // every line the reader hands out
};

// All lines, as the programs' reader hands them out.
FileLines read_lines(std::string_view name) {
  FileLines result;
  try {
    TextReader reader = TextReader::open_for_input(name);
    // The first read stands before the at_end test, so a file with no data raises
    // input_past_end_of_file here instead of passing as an empty list. Without an error there is
    // therefore at least one line.
    result.lines.push_back(reader.read_line());
    while (!reader.at_end()) result.lines.push_back(reader.read_line());
    reader.close();
  } catch (const RunTimeError& error) {
    result.error = error.code;
  }
  return result;
}

// Binary mode keeps CR, LF and 0x1A as they are on disk, which the reader's lines no longer show.
// A file that cannot be opened gives an empty string, in which check_end_mark finds no mark.
std::string raw_bytes(std::string_view name) {
  std::ifstream file{std::string(name), std::ios::binary};
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

using Findings = std::vector<Finding>;

void add(Findings& report, std::string_view file, int line, std::string text) {
  report.push_back({std::string(file), line, std::move(text), Severity::error});
}

// The severity decides more than the colour: enable_timer refuses a board with an error but goes
// on past warnings.
void warn(Findings& report, std::string_view file, int line, std::string text) {
  report.push_back({std::string(file), line, std::move(text), Severity::warning});
}

// Where a multi-byte UTF-8 sequence starts at i, its length; else 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those from 0xF5 up would pass
  // U+10FFFF, so both give 0, as do stray continuation bytes.
  std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  unsigned char second = byte(i + 1);
  // The second byte has a narrower range after four leads: E0 and F0 would otherwise admit
  // overlong forms, ED the surrogates, F4 values above U+10FFFF. So E0 80 80 gives 0 though both
  // trailing bytes are continuation bytes, while E2 94 80 gives 3.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

// A line whose bytes above 0x7F all form UTF-8 sequences, at least one of
// them, was written as UTF-8; CP437 line art seldom is. The first sequence.
std::optional<std::string_view> utf8_text(std::string_view text) {
  std::optional<std::string_view> first;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = utf8_sequence_length(text, i);
    // One byte that fits no sequence settles the whole line as not UTF-8, even after good ones.
    // The bytes C3 A9 alone give that pair back, but C3 A9 followed by 82 gives nothing, as 82
    // cannot lead.
    if (length == 0) return std::nullopt;
    if (!first) first = text.substr(i, length);
    i += length;
  }
  return first;
}

// What callers see differently from what the sysop typed.
void check_text(Findings& report, std::string_view file, int line, std::string_view text) {
  if (std::optional<std::string_view> sequence = utf8_text(text)) {
    // A C1 control would act on the sysop's terminal; show its bytes.
    bool control = static_cast<unsigned char>((*sequence)[0]) == 0xC2 && static_cast<unsigned char>((*sequence)[1]) < 0xA0;
    std::string as_written = control ? shown_text(*sequence) : std::string(*sequence);
    warn(report, file, line,
               "UTF-8 text (\"" + as_written + "\" shows as " + in_quotes(*sequence) +
                   " on callers' CP437 terminals); convert the file with: iconv -f UTF-8 -t CP437 " + std::string(file) +
                   " > " + std::string(file) + ".new && mv " + std::string(file) + ".new " + std::string(file));
  }
  if (std::string_view::size_type tab = text.find('\t'); tab != std::string_view::npos) {
    warn(report, file, line,
               "tab byte at byte " + std::to_string(tab + 1) +
                   ": callers' terminals jump to the next tab stop and the line no longer lines up; use spaces (expand -t 8)");
  }
}

// A line end of LF alone leaves the LF inside the line the reader returns.
bool check_line_ends(Findings& report, std::string_view file, const std::vector<std::string>& lines) {
  // Stops at the first such line, as one conversion covers the whole file.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('\n') == std::string::npos) continue;
    add(report, file, static_cast<int>(i + 1),
               "lines end with LF alone, so the programs read them as one line; convert to CR LF with: unix2dos " +
                   std::string(file) + "  (or: sed -i 's/$/\\r/' " + std::string(file) +
                   "), then run sagelet check again");
    // True tells the caller that line numbers and contents no longer match what the sysop sees, so
    // the checks of single lines are skipped.
    return true;
  }
  return false;
}

// A 0x1A ends the data for the reader; only one at the very end is harmless.
void check_end_mark(Findings& report, std::string_view file, std::size_t lines_read, std::size_t lines_used) {
  std::string raw = raw_bytes(file);
  std::string::size_type mark = raw.find(end_of_file_mark);
  // A run of marks that reaches the end of the file passes as well, since no data is lost behind
  // it.
  if (mark == std::string::npos || raw.find_first_not_of(end_of_file_mark, mark) == std::string::npos) return;
  // After a line end the mark begins a line of its own; otherwise it ends
  // the last line read.
  bool after_line_end = mark == 0 || raw[mark - 1] == '\r' || (raw[mark - 1] == '\n' && mark >= 2 && raw[mark - 2] == '\r');
  std::size_t line = after_line_end ? lines_read + 1 : lines_read;
  if (line > lines_used) return;
  (file == tips_file_name ? warn : add)(report, file, static_cast<int>(line),
             "a 0x1A byte (end-of-file mark) stands here before the end: the programs read nothing after it (" +
                 std::to_string(raw.size() - mark - 1) + " more bytes)");
}

// The plain screen is opened by SGLT10-1, the ANSI screen by SGLT10-2.
std::string screen_outcome(int line, ErrorCode error) {
  // The outcome follows from the order of a run: SGLT10-1 writes its screen first and then starts
  // SGLT10-2, so a bad ANSI path still leaves a plain screen.
  if (line == plain_path_line) return "SGLT10-1 meets " + error_text(error) + " and ends without a word: neither screen is written";
  return "the plain screen is written, then SGLT10-2 stops with " + error_text(error);
}

// In an image, absolute paths name its files.
std::string in_image(const std::string& root, const std::string& path) {
  // A relative path stays as it is, since it is resolved from the board directory, which already
  // lies in the image. With root /mnt/img, /srv/a.txt becomes /mnt/img/srv/a.txt and a.txt is
  // unchanged.
  return !root.empty() && !path.empty() && path[0] == '/' ? root + path : path;
}

void check_screen_path(Findings& report, int line, const std::string& path, const std::string& root) {
  std::string_view what = config_lines[static_cast<std::size_t>(line - 1)].name;
  std::string where = std::string(what) + " " + in_quotes(path);
  if (path.empty()) {
    add(report, config_file_name, line, std::string(what) + " is empty; " + screen_outcome(line, ErrorCode::bad_file_name_or_number));
    return;
  }
  ErrorCode error = platform::probe_for_writing(in_image(root, path));
  if (error == ErrorCode::none) return;
  std::string why = error == ErrorCode::path_not_found   ? ": its directory is missing"
                    : error == ErrorCode::bad_file_name ? ": not a name a file can have"
                    : std::filesystem::is_directory(in_image(root, path)) ? ": it is a directory"
                                                          : ": it cannot be written";
  add(report, config_file_name, line, where + why + "; " + screen_outcome(line, error));
}

// Two of the board's files under one name: the later write destroys the other.
void check_same_files(Findings& report, const std::string& plain_path, const std::string& ansi_path) {
  std::error_code error;
  // Compares the files rather than the spellings: both paths are made absolute and links are
  // followed as far as the path exists, so a.txt and ./a.txt match even before the screen has been
  // written.
  auto same = [&error](const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(a), error) ==
           std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
  };
  struct Screen {
    int line;
    const std::string& path;
  };
  for (const Screen& screen : {Screen{plain_path_line, plain_path}, Screen{ansi_path_line, ansi_path}}) {
    for (std::string_view input : {config_file_name, tips_file_name}) {
      if (same(screen.path, std::string(input))) {
        add(report, config_file_name, screen.line,
                   std::string(config_lines[static_cast<std::size_t>(screen.line - 1)].name) + " names " + std::string(input) + "; " +
                       screen_outcome(screen.line, ErrorCode::path_file_access_error));
      }
    }
  }
  // Reported at the ANSI line because that screen is written second and is the one that survives.
  if (same(plain_path, ansi_path)) {
    add(report, config_file_name, ansi_path_line, "ANSI screen path names the same file as the plain screen path: the ANSI screen overwrites the plain one");
  }
}

void check_config(Findings& report, const std::string& root) {
  FileLines config = read_lines(config_file_name);
  if (config.error && *config.error != ErrorCode::input_past_end_of_file) {
    add(report, config_file_name, 0, (*config.error == ErrorCode::file_not_found ? "missing; " : "cannot be read; ") + both_stop(*config.error));
    return;
  }
  bool split_wrongly = check_line_ends(report, config_file_name, config.lines);
  check_end_mark(report, config_file_name, config.lines.size(), config_line_count);
  if (config.lines.size() < config_line_count) {
    std::size_t next = config.lines.size();
    add(report, config_file_name, static_cast<int>(next + 1),
               "the file ends before line " + std::to_string(next + 1) + " (the " + std::string(config_lines[next].name) +
                   "); " + std::to_string(config_line_count) + " lines are needed: " + both_stop(ErrorCode::input_past_end_of_file));
    return;
  }
  // Several settings may sit in one line now, so judging the values would only add misleading
  // findings.
  if (split_wrongly) return;

  TipConfig values = read_config();
  check_text(report, config_file_name, 1, values.bbs_name);
  if (values.bbs_name.size() > longest_board_name) {
    warn(report, config_file_name, 1,
               "the board name is " + std::to_string(values.bbs_name.size()) + " bytes: the title line is " +
                   std::to_string(values.bbs_name.size() + 1 + title_suffix.size()) +
                   " columns wide and wraps on callers' 80-column screens; keep it to " + std::to_string(longest_board_name) + " bytes");
  }
  check_screen_path(report, plain_path_line, values.plain_screen_path, root);
  check_screen_path(report, ansi_path_line, values.ansi_screen_path, root);
  check_same_files(report, values.plain_screen_path, values.ansi_screen_path);
}

// "36 lines (12 tips of 3)"
std::string tips_shape() {
  return std::to_string(tip_line_count) + " lines (" + std::to_string(tip_count) + " tips of " + std::to_string(lines_per_tip) + ")";
}

void check_tips(Findings& report) {
  FileLines tips = read_lines(tips_file_name);
  if (tips.error) {
    std::string what = *tips.error == ErrorCode::file_not_found ? "missing; " : *tips.error == ErrorCode::input_past_end_of_file ? "holds no data; " : "cannot be read; ";
    add(report, tips_file_name, 0, what + both_stop(*tips.error));
    return;
  }
  bool split_wrongly = check_line_ends(report, tips_file_name, tips.lines);
  check_end_mark(report, tips_file_name, tips.lines.size(), tip_line_count);
  std::size_t count = tips.lines.size();
  if (count < tip_line_count) {
    warn(report, tips_file_name, static_cast<int>(count + 1),
        "the file ends after line " + std::to_string(count) + ": the programs show " + tips_shape() + ", so lines " +
            std::to_string(count + 1) + " to " + std::to_string(tip_line_count) + " are blank");
  } else if (count > tip_line_count) {
    warn(report, tips_file_name, tip_line_count + 1,
               "lines " + std::to_string(tip_line_count + 1) + " to " + std::to_string(count) + " are never shown: the programs read " + tips_shape());
  }
  if (split_wrongly) return;
  for (std::size_t i = 0; i < count && i < tip_line_count; ++i) {
    const std::string& line = tips.lines[i];
    int number = static_cast<int>(i + 1);
    if (line.size() > tip_line_width) {
      warn(report, tips_file_name, number,
                 std::to_string(line.size()) + " bytes, " + std::to_string(tip_line_width) + " are shown: bytes " +
                     std::to_string(tip_line_width + 1) + " to " + std::to_string(line.size()) +
                     " are cut: " + in_quotes(std::string_view(line).substr(tip_line_width)));
    }
    check_text(report, tips_file_name, number, line);
  }
}

void check_second_program(Findings& report, const std::string& root) {
  std::string directory;
  platform::current_directory(directory);
  std::string path = directory + "/" + std::string(second_program);
  // A link to the image's own program, followed within the image.
  std::error_code no_link;
  // Fails when the path is missing or is no link, and path then stays as it is. Of a chain only
  // the first link is read.
  std::filesystem::path target = std::filesystem::read_symlink(path, no_link);
  // Only an absolute target needs the root put before it; the system resolves a relative one from
  // the link's own directory.
  if (!no_link && target.is_absolute()) path = in_image(root, target.string());
  std::string hint = "; put a copy or a link here, e.g.: ln -s ";
  std::string installed = sysop::own_directory() + "/" + std::string(second_program);
  hint += std::filesystem::exists(installed) ? installed : "/usr/bin/" + std::string(second_program);
  hint += " .";
  std::string outcome = ": SGLT10-1 writes the plain screen but cannot start SGLT10-2, so no ANSI screen is written";
  char header[platform::program_header_size];
  // The header is read before the execute right is asked, so that a missing or foreign file is
  // named as such and chmod is suggested only for a file that is a program.
  ErrorCode error = platform::read_program_header(path, header, sizeof header);
  if (error == ErrorCode::file_not_found) {
    std::string what = std::filesystem::exists(path) ? "is not a program file" : "missing";
    add(report, second_program, 0, what + outcome + hint);
  } else if (error != ErrorCode::none) {
    add(report, second_program, 0, "cannot be read (" + error_text(error) + ")" + outcome);
  } else if (!platform::may_execute(path)) {
    add(report, second_program, 0, "not executable" + outcome + "; make it so with: chmod +x " + std::string(second_program));
  }
}

}  // namespace

// The checks do not depend on one another: each returns early on its own, so an unreadable
// configuration still leaves the tips and the second program checked.
std::vector<Finding> check_board(const std::string& root) {
  Findings report;
  check_config(report, root);
  check_tips(report);
  check_second_program(report, root);
  return report;
}

bool colour_wanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color == nullptr || *no_color == '\0';
}

std::string findings_report(const std::vector<Finding>& findings, const std::string& prefix, bool colour) {
  auto painted = [colour](std::string_view sgr, const std::string& text) {
    return colour ? "\x1b[" + std::string(sgr) + "m" + text + "\x1b[0m" : text;
  };
  std::string report;
  std::size_t errors = 0;
  for (const Finding& finding : findings) {
    std::string where = prefix + finding.file + ":";
    if (finding.line > 0) where += std::to_string(finding.line) + ":";
    bool error = finding.severity == Severity::error;
    errors += error ? 1 : 0;
    report += painted("1", where) + " " + painted(error ? "31" : "35", error ? "error:" : "warning:") + " " + finding.text + "\n";
  }
  if (findings.empty()) return painted("32", "No problems found.") + "\n";
  std::size_t warnings = findings.size() - errors;
  auto counted = [](std::size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
  // The list is not empty at this point, so without errors there is at least one warning. One
  // error and two warnings give "1 error and 2 warnings found."
  std::string count = errors && warnings ? counted(errors, "error") + " and " + counted(warnings, "warning")
                      : errors          ? counted(errors, "error")
                                        : counted(warnings, "warning");
  return report + painted(errors ? "1;31" : "1;35", count + " found.") + "\n";
}
