#include "sagelet/fix.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "platform/accounts.h"
#include "platform/whole_files.h"
#include "sagelet/code_page.h"
#include "sagelet/command.h"
#ifndef _WIN32
#include "sagelet/enable.h"
#endif
#include "sagelet/image_path.h"
#include "sagelet/output.h"
#include "sagelet/run_board.h"
#include "sagelet/text_display.h"
#include "sagelet/write_places.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// A board's files are a few kilobytes; past this it is no board file.
constexpr std::uintmax_t largest_board_file = 1024 * 1024;
// Callers see the board name of sagelet.cfg; the lines after it name files,
// which the programs open by their bytes (taken as UTF-8 on Windows), so
// that in code page 437 they would name other files.
constexpr int config_text_lines = config_line_number(&TipConfig::bbs_name);

// Our closest forms where the C library's differ from what a sysop would
// write by hand (it makes an em dash "--") or where code page 437 has a
// look-alike of its own.
constexpr std::pair<std::string_view, std::string_view> closest_forms[] = {
    {"\u2010", "-"},  {"\u2011", "-"},  {"\u2012", "-"},   {"\u2013", "-"},    {"\u2014", "-"},
    {"\u2015", "-"},  {"\u2212", "-"},  {"\u2018", "'"},   {"\u2019", "'"},    {"\u201A", "'"},
    {"\u201B", "'"},  {"\u2032", "'"},  {"\u201C", "\""},  {"\u201D", "\""},   {"\u201E", "\""},
    {"\u201F", "\""}, {"\u2033", "\""}, {"\u2026", "..."}, {"\u2022", "\xF9"},  // bullet: CP437's bullet operator
};

std::optional<std::string> closest_form(std::string_view character) {
  for (auto [from, to] : closest_forms) {
    if (from == character) return std::string(to);
  }
  return sysop::cp437_closest_form(character);
}

}  // namespace

std::string to_cp437(std::string_view text, int line, std::vector<FileFix::Replacement>& replacements) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence_length(text, i);
    std::string_view character = text.substr(i, length);
    i += length;
    if (length == 1) {
      out += character;
    } else if (std::optional<char> byte = sysop::utf8_char_to_cp437(character)) {
      out += *byte;
    } else {
      std::optional<std::string> closest = closest_form(character);
      replacements.push_back({line, std::string(character), closest.value_or("?"), !closest});
      out += replacements.back().written;
    }
  }
  return out;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(platform::path_of(path), std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.eof() && in.fail()) throw std::runtime_error(path + ": cannot be read");
  return bytes;
}

std::string code_point(std::string_view character) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(character[k]); };
  std::uint32_t value = character.size() == 2   ? (byte(0) & 0x1F)
                        : character.size() == 3 ? (byte(0) & 0x0F)
                                                : (byte(0) & 0x07);
  for (std::size_t k = 1; k < character.size(); ++k) value = value << 6 | (byte(k) & 0x3F);
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(value));
  return text;
}

namespace {

// Names and characters as check shows them: none that a terminal acts on.
void say(const std::string& text) { print(shown_name(text) + "\n"); }

void refuse(const std::string& text) { complain("sagelet fix", text); }

#ifndef _WIN32
std::string account_name(std::uint32_t id) {
  std::optional<platform::Account> user = platform::user_by_id("", id);
  return user ? user->name : "user " + std::to_string(id);
}

// Run as root: the owner of the file, when that is not the board
// directory's owner.
std::optional<std::string> foreign_owner(const std::string& path, bool for_root) {
  if (!for_root) return std::nullopt;
  std::uint32_t owner = platform::file_facts(path).owner;
  if (owner == platform::file_facts(".").owner) return std::nullopt;
  return account_name(owner);
}
#endif

// A name from the current directory as a sysop reads it: from the root.
std::string shown_path(const std::string& path) {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error || platform::path_of(path).is_absolute()) return path;
  return platform::name_of((here / platform::path_of(path)).lexically_normal());
}

}  // namespace

std::optional<ChangeableFile> changeable_board_file(std::string_view name, [[maybe_unused]] bool for_root) {
  std::string path(name);
  platform::FileKind kind = platform::file_facts(path).kind;
  if (kind == platform::FileKind::missing) return std::nullopt;
  if (kind != platform::FileKind::regular) throw std::runtime_error("not a regular file");
  // A link stays a link: the file it names is the one fixed, and kept beside
  // itself. Run as root, we follow a link only to a file of the board's
  // owner: else a link could make us rewrite another user's file, or the
  // system's.
  bool linked = std::filesystem::is_symlink(platform::path_of(path));
  std::string target_shown;
  if (linked) {
    // Named from the board itself, as the kernel reaches it: with the board
    // owner's rights, a directory above the board that the owner may not
    // pass must not stand in the way, as an absolute name's would.
    path = link_end("", path);
    target_shown = shown_path(path);
#ifndef _WIN32
    if (std::optional<std::string> whose = foreign_owner(path, for_root)) {
      throw std::runtime_error("a link to " + target_shown + ", which belongs to " + *whose + ", not to " +
                               account_name(platform::file_facts(".").owner) + ", the owner of the board directory");
    }
#endif
  }
  if (std::filesystem::file_size(platform::path_of(path)) > largest_board_file)
    throw std::runtime_error("over 1 MiB, so no board's file");
  return ChangeableFile{path, target_shown};
}

namespace {

// Fixes one file; false when it could not be.
bool fix_file(const std::string& prefix, std::string_view name, bool dry_run, bool verbose, bool for_root) {
  std::string shown = prefix + std::string(name);
  std::optional<ChangeableFile> file;
  try {
    file = changeable_board_file(name, for_root);
  } catch (const std::runtime_error& refusal) {
    refuse(shown + ": " + refusal.what() + "; left as it is");
    return false;
  }
  if (!file) {
    say(shown + ": missing; nothing to fix");
    return true;
  }
  const std::string& path = file->path;
  bool linked = !file->shown_target.empty();
  std::string original = read_whole(path);
  FileFix fix = fix_bytes(original, name == config_file_name ? config_text_lines : INT_MAX);
  if (!fix.changed()) {
    say(shown + ": already right; left as it is");
    return true;
  }
  std::string would = dry_run ? "would be " : "";
  std::string what;
  auto also = [&what](const std::string& text) { what += (what.empty() ? "" : "; ") + text; };
  if (fix.line_ends) also(std::to_string(fix.line_ends) + " LF line ends " + would + "made CR LF");
  if (fix.converted_lines)
    also(std::to_string(fix.converted_lines) + (fix.converted_lines == 1 ? " line" : " lines") + " of UTF-8 text " +
         would + "converted to code page 437");
  if (fix.byte_order_mark) also("the UTF-8 byte order mark at the start " + would + "dropped");
  if (std::size_t count = fix.replacements.size(); count > 0) {
    also(std::to_string(count) + (count == 1 ? " character" : " characters") + " that code page 437 lacks " + would +
         "written as the closest " + (count == 1 ? "form" : "forms") +
         (verbose ? " (above)" : " (--verbose lists them)"));
  }
  for (const FileFix::Replacement& replacement : fix.replacements) {
    if (!verbose) break;
    say(shown + ":" + std::to_string(replacement.line) + ": \"" + replacement.character + "\" (" +
        code_point(replacement.character) + ") is not in code page 437: " + would + "written as " +
        in_quotes(replacement.written));
  }
  if (dry_run) {
    say(shown + ": " + what + " (a dry run: nothing is written)");
    return true;
  }
  try {
    platform::replace_file(path + "~", original, path);
    platform::replace_file(path, fix.fixed, path);
  } catch (const std::exception& error) {
    refuse(std::string(error.what()) + "; " + shown + " is left as it was");
    return false;
  }
  say(shown + ": " + what + "; the old file is kept as " + (linked ? file->shown_target : shown) + "~");
#ifndef _WIN32
  // Root enables the board again itself (run_fix); its user is told to.
  std::error_code no_here;
  std::string board = platform::name_of(std::filesystem::current_path(no_here));
  if (name == config_file_name && !for_root && screen_paths_differ(original, fix.fixed) && board_enabled(board))
    say(enable_follows(board));
#endif
  return true;
}

}  // namespace

FileFix fix_bytes(std::string_view bytes, int text_lines) {
  FileFix fix;
  if (bytes.starts_with(byte_order_mark)) {
    fix.byte_order_mark = true;
    bytes.remove_prefix(byte_order_mark.size());
  }
  std::size_t mark = bytes.find('\x1A');
  std::string_view read = bytes.substr(0, mark);
  int line = 1;
  for (std::size_t start = 0; start < read.size();) {
    std::size_t end = read.find_first_of("\r\n", start);
    std::string_view text = read.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line <= text_lines && utf8_text(text)) {
      fix.fixed += to_cp437(text, line, fix.replacements);
      ++fix.converted_lines;
    } else {
      fix.fixed += text;
    }
    if (end == std::string_view::npos) break;
    if (read[end] == '\n') {
      fix.fixed += "\r\n";
      ++fix.line_ends;
      start = end + 1;
    } else {
      bool pair = end + 1 < read.size() && read[end + 1] == '\n';
      fix.fixed += pair ? "\r\n" : "\r";
      start = end + (pair ? 2 : 1);
    }
    ++line;
  }
  if (mark != std::string_view::npos) fix.fixed += bytes.substr(mark);
  return fix;
}

int fix_board(const std::string& prefix, bool dry_run, bool for_root, bool verbose) {
  bool fixed = true;
  for (std::string_view name : {config_file_name, tips_file_name})
    fixed = fix_file(prefix, name, dry_run, verbose, for_root) && fixed;
  return fixed ? 0 : 1;
}

namespace {

constexpr std::string_view fix_help =
    "Usage: sagelet fix [--dry-run] [--verbose] [--user NAME] [DIR]\n"
    "Converts sagelet.cfg and sagelet.dat in DIR (default: the current\n"
    "directory) into what the programs read: LF line ends become CR LF, and\n"
    "UTF-8 text becomes code page 437, each character it lacks replaced by its\n"
    "closest form (an em dash by '-', curly quotes by straight ones) and\n"
    "counted; the screen paths of sagelet.cfg, being file\n"
    "names, keep their bytes. A file that is already right is left untouched;\n"
    "a changed one is kept as NAME~ and replaced whole, never half-written.\n"
    "\n"
    "      --dry-run  list what would change, change nothing\n"
    "      --verbose  name each character replaced, with its file and line\n"
    "      --user NAME as root, fix the board with NAME's rights (needed where\n"
    "                 more than one user may change it)\n"
    "  -h, --help     show this help and end\n";

constexpr Option fix_options[] = {{"--dry-run", false}, {"--verbose", false}, {"--user", true}};

int run_fix(const Call& call) {
  // Root follows a link only to a file of the board's owner, also when the
  // owner's rights do the work.
  bool for_root = false;
#ifndef _WIN32
  for_root = platform::running_as_root();
#endif
  OpenBoard board = open_board(call.board, call.command);
  int status = on_board(
      board, [&] { return fix_board(call.board.prefix(), call.has("--dry-run"), for_root, call.has("--verbose")); });
#ifndef _WIN32
  // The timer's sandbox opens the screen directories enable found.
  if (for_root && !call.has("--dry-run")) status = std::max(status, enable_again(board));
#endif
  return status;
}

}  // namespace

const Command fix_command{.name = "fix",
                          .summary = "convert a board edited on Linux into what the programs read",
                          .help = fix_help,
                          .options = fix_options,
                          .run = run_fix};
