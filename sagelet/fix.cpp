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
#include "sagelet/usage_error.h"
#include "sagelet/write_places.h"
#include "tipengine/tip_config.h"
#include "tipengine/tip_table.h"

namespace sagelet {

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
  return cp437_closest_form(character);
}

}  // namespace

namespace {

// Windows-1252's characters for the bytes 0x80 to 0x9F (the five it leaves
// undefined read as the C1 controls of the same number, as Windows reads
// them); from 0xA0 on its characters are Latin-1's, byte for byte.
constexpr char32_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte Windows-1252 reads as the character; nullopt for none.
std::optional<char> byte_of_1252(char32_t character) {
  if (character >= 0xA0 && character <= 0xFF) return static_cast<char>(character);
  for (std::size_t k = 0; k < std::size(cp1252_high); ++k) {
    if (cp1252_high[k] == character) return static_cast<char>(0x80 + k);
  }
  return std::nullopt;
}

// What Windows-1252 makes of code page 437's commonest letters (é, ü, Å, É,
// ¥, ...) and seldom stands in text typed as it is: a C1 control, or one of
// 1252's rarer signs.
bool tells_of_1252(char32_t character) {
  constexpr char32_t rare[] = {0x0081, 0x008D, 0x008F, 0x0090, 0x009D, 0x201A, 0x0192, 0x201E, 0x2020, 0x2021, 0x02C6,
                               0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x02DC, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
  return std::find(std::begin(rare), std::end(rare), character) != std::end(rare);
}

// Code page 437's line art and shades (0xB0 to 0xDF) as 1252 reads them:
// two in a row seldom stand in text typed as it is.
bool line_art_in_1252(char32_t character) { return character >= 0xB0 && character <= 0xDF; }

// What a file's UTF-8 lines say of how they were written.
struct Signs {
  bool all_from_1252 = true;  // each character is one 1252 makes of a byte
  bool telling = false;       // and some of them are seldom typed as they are
};

void read_signs(std::string_view text, Signs& signs) {
  bool after_line_art = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence_length(text, i);
    char32_t character = length == 1 ? static_cast<unsigned char>(text[i]) : code_point_value(text.substr(i, length));
    i += length;
    if (length == 1) {
      after_line_art = false;
      continue;
    }
    if (!byte_of_1252(character)) signs.all_from_1252 = false;
    if (tells_of_1252(character) || (after_line_art && line_art_in_1252(character))) signs.telling = true;
    after_line_art = line_art_in_1252(character);
  }
}

// One line of UTF-8 text turned back into the bytes Windows-1252 read as its
// characters; raises std::runtime_error at a character it makes of none.
std::string back_from_1252(std::string_view text, int line) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence_length(text, i);
    std::string_view character = text.substr(i, length);
    i += length;
    std::optional<char> byte = length == 1 ? character[0] : byte_of_1252(code_point_value(character));
    if (!byte) {
      throw std::runtime_error("line " + std::to_string(line) + ": \"" + std::string(character) + "\" (" +
                               code_point(character) +
                               ") is no character that Windows-1252 makes of a byte, so the text was not read so");
    }
    out += *byte;
  }
  return out;
}

std::size_t characters_beyond_ascii(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0xC0; }));
}

void append_utf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | value >> 6);
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | value >> 12);
    out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | value >> 18);
    out += static_cast<char>(0x80 | (value >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (value >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace

std::optional<std::pair<std::string, std::string>> from_utf16(std::string_view bytes) {
  bool little = bytes.starts_with("\xFF\xFE");
  if (!little && !bytes.starts_with("\xFE\xFF")) return std::nullopt;
  std::string name = little ? "UTF-16 LE" : "UTF-16 BE";
  if (bytes.size() % 2 != 0) throw std::runtime_error(name + " text of an odd number of bytes; save it as UTF-8");
  auto unit = [&](std::size_t k) {
    auto first = static_cast<unsigned char>(bytes[k]), second = static_cast<unsigned char>(bytes[k + 1]);
    return static_cast<char32_t>(little ? second << 8 | first : first << 8 | second);
  };
  std::string text;
  for (std::size_t k = 2; k < bytes.size(); k += 2) {
    char32_t value = unit(k);
    if (value >= 0xD800 && value < 0xDC00 && k + 2 < bytes.size() && unit(k + 2) >= 0xDC00 && unit(k + 2) < 0xE000) {
      value = 0x10000 + ((value - 0xD800) << 10) + (unit(k + 2) - 0xDC00);
      k += 2;
    } else if (value >= 0xD800 && value < 0xE000) {
      value = 0xFFFD;
    }
    append_utf8(text, value);
  }
  return std::pair{text, name};
}

std::string to_cp437(std::string_view text, int line, std::vector<FileFix::Replacement>& replacements) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_sequence_length(text, i);
    std::string_view character = text.substr(i, length);
    i += length;
    if (length == 1) {
      out += character;
    } else if (std::optional<char> byte = utf8_char_to_cp437(character)) {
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

char32_t code_point_value(std::string_view character) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(character[k]); };
  char32_t value = character.size() == 2   ? (byte(0) & 0x1F)
                   : character.size() == 3 ? (byte(0) & 0x0F)
                                           : (byte(0) & 0x07);
  for (std::size_t k = 1; k < character.size(); ++k) value = value << 6 | (byte(k) & 0x3F);
  return value;
}

std::string code_point(std::string_view character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point_value(character)));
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
bool fix_file(const std::string& prefix, std::string_view name, bool dry_run, bool verbose, bool for_root,
              Reading reading) {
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
  FileFix fix;
  try {
    fix = fix_bytes(original, name == config_file_name ? config_text_lines : INT_MAX, reading);
  } catch (const std::runtime_error& refusal) {
    refuse(shown + ": " + refusal.what() + "; left as it is");
    return false;
  }
  if (fix.looks_1252) {
    // Notepad reads a board's file as Windows-1252: saved so, each code page
    // 437 byte has become the character 1252 has for it. Which it was, the
    // sysop knows.
    refuse(shown +
           ": each character beyond ASCII is one that Windows-1252 makes of a code page 437 byte, as when an editor "
           "read the file so (Notepad does) and saved it again: 'sagelet fix --from-1252' turns them back into "
           "those bytes, 'sagelet fix --as-utf8' converts them as the characters they are; left as it is");
    return false;
  }
  if (!fix.changed()) {
    say(shown + ": already right; left as it is");
    return true;
  }
  std::string would = dry_run ? "would be " : "";
  std::string what;
  auto also = [&what](const std::string& text) { what += (what.empty() ? "" : "; ") + text; };
  if (!fix.utf16.empty()) also("the " + fix.utf16 + " text " + would + "read as such, its byte order mark dropped");
  if (fix.line_ends) also(std::to_string(fix.line_ends) + " LF line ends " + would + "made CR LF");
  std::string characters =
      " (" + std::to_string(fix.characters) + (fix.characters == 1 ? " character" : " characters") + ")";
  if (fix.converted_lines && reading == Reading::from_1252) {
    also(std::to_string(fix.converted_lines) + (fix.converted_lines == 1 ? " line" : " lines") + " of UTF-8 text " +
         would + "turned back into the code page 437 bytes Windows-1252 had read" + characters);
  } else if (fix.converted_lines) {
    also(std::to_string(fix.converted_lines) + (fix.converted_lines == 1 ? " line" : " lines") + " of UTF-8 text " +
         would + "converted to code page 437" + characters);
  }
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

FileFix fix_bytes(std::string_view bytes, int text_lines, Reading reading) {
  FileFix fix;
  std::optional<std::pair<std::string, std::string>> utf16 = from_utf16(bytes);
  if (utf16) {
    fix.utf16 = utf16->second;
    bytes = utf16->first;
  } else if (bytes.starts_with(byte_order_mark)) {
    fix.byte_order_mark = true;
    bytes.remove_prefix(byte_order_mark.size());
  }
  Signs signs;
  std::size_t mark = bytes.find('\x1A');
  std::string_view read = bytes.substr(0, mark);
  int line = 1;
  for (std::size_t start = 0; start < read.size();) {
    std::size_t end = read.find_first_of("\r\n", start);
    std::string_view text = read.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line <= text_lines && utf8_text(text)) {
      read_signs(text, signs);
      fix.fixed += reading == Reading::from_1252 ? back_from_1252(text, line) : to_cp437(text, line, fix.replacements);
      fix.characters += characters_beyond_ascii(text);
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
  if (reading == Reading::ask && fix.converted_lines && signs.all_from_1252 && signs.telling) {
    FileFix asked;
    asked.looks_1252 = true;
    return asked;
  }
  return fix;
}

int fix_board(const std::string& prefix, bool dry_run, bool for_root, bool verbose, Reading reading) {
  bool fixed = true;
  for (std::string_view name : {config_file_name, tips_file_name})
    fixed = fix_file(prefix, name, dry_run, verbose, for_root, reading) && fixed;
  return fixed ? 0 : 1;
}

namespace {

constexpr std::string_view fix_help =
    "Usage: sagelet fix [--dry-run] [--verbose] [--from-1252|--as-utf8] [--user NAME] [DIR]\n"
    "Converts sagelet.cfg and sagelet.dat in DIR (default: the current\n"
    "directory) into what the programs read: LF line ends become CR LF, and\n"
    "UTF-8 text (or UTF-16 with its byte order mark) becomes code page 437,\n"
    "each character it lacks replaced by its closest form (an em dash by '-',\n"
    "curly quotes by straight ones) and counted; the screen paths of\n"
    "sagelet.cfg, being file names, keep their bytes. Text whose characters\n"
    "are all what Windows-1252 makes of code page 437 bytes, as an editor that\n"
    "read the file so saves it, is left as it is until one of the two options\n"
    "below says how to read it. A file that is already right is left\n"
    "untouched; a changed one is kept as NAME~ and replaced whole, never\n"
    "half-written.\n"
    "\n"
    "      --dry-run    list what would change, change nothing\n"
    "      --verbose    name each character replaced, with its file and line\n"
    "      --from-1252  turn each character back into the code page 437 byte\n"
    "                   that Windows-1252 reads as it\n"
    "      --as-utf8    convert the text as the characters it holds\n"
    "      --user NAME  as root, fix the board with NAME's rights (needed where\n"
    "                   more than one user may change it)\n"
    "  -h, --help       show this help and end\n";

constexpr Option fix_options[] = {
    {"--dry-run", false}, {"--verbose", false}, {"--from-1252", false}, {"--as-utf8", false}, {"--user", true}};

int run_fix(const Call& call) {
  // Root follows a link only to a file of the board's owner, also when the
  // owner's rights do the work.
  bool for_root = false;
#ifndef _WIN32
  for_root = platform::running_as_root();
#endif
  if (call.has("--from-1252") && call.has("--as-utf8"))
    throw UsageError{call.command, "--from-1252 and --as-utf8 read the text in two ways; give one"};
  Reading reading = call.has("--from-1252") ? Reading::from_1252
                    : call.has("--as-utf8") ? Reading::as_utf8
                                            : Reading::ask;
  OpenBoard board = open_board(call.board, call.command);
  int status = on_board(board, [&] {
    return fix_board(call.board.prefix(), call.has("--dry-run"), for_root, call.has("--verbose"), reading);
  });
#ifndef _WIN32
  // The timer's sandbox opens the screen directories enable found.
  if (for_root && !call.has("--dry-run")) status = std::max(status, enable_again(board));
#endif
  return status;
}

}  // namespace

const Command fix_command{.name = "fix",
                          .summary = "convert a board's edited files into what the programs read",
                          .help = fix_help,
                          .options = fix_options,
                          .run = run_fix};

}  // namespace sagelet
