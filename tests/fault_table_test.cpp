// Every fault a run can meet, provoked on the real system for each program
// it stops: what the console shows (redirected and on a terminal), the exit
// status, and everything left in the board directory, which must be what was
// there before plus exactly what the run wrote up to the fault. A fault that
// needs root to provoke (a private mount namespace) is skipped, with the
// reason, when the tests do not run as root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/program_fixture.h"

namespace {

using namespace program_fixture;
namespace fs = std::filesystem;

// How a run ends.
enum class Stop {
  plain_before_announcement,  // SGLT10-1 ends quietly under its banner
  plain_after_announcement,   // SGLT10-1 ends quietly under "Generating MONO screen."
  ansi_alone,                 // SGLT10-2, run on its own, stops with the error line
  ansi_after_plain,           // SGLT10-1 writes its screen, SGLT10-2 stops with the error line
  completed,                  // no fault after all: both screens are written, and the run ends with 0
};

// How the program is started.
enum class Runner {
  direct,
  other_user,       // as nobody when we are root: root may write any file
  private_medium,   // a tmpfs mounted on "medium" in a private mount namespace
  file_size_limit,  // no file may grow past a number of bytes (ulimit -f)
};

// Every path in the board, with its bytes; nullopt for a directory.
using Tree = std::map<std::string, std::optional<std::string>>;

struct Fault {
  const char* name;
  Stop stop;
  const char* message = "";  // the error raised (none where the run completes); only SGLT10-2 shows it
  std::optional<std::string> config = config_bytes();
  std::optional<std::string> tips = sample_tips_bytes();
  std::function<void(const Board&)> prepare = [](const Board&) {};
  Runner runner = Runner::direct;
  std::string mount_options = {};   // Runner::private_medium
  std::string on_medium = {};       // shell commands run on the medium before the program
  std::size_t size_limit = 0;       // Runner::file_size_limit
  Tree written = {};                // what the run leaves besides what was there
  std::string started_as = {};      // the program's path in the board, if not its own name
  const char* preloaded = nullptr;  // a library preloaded into the programs, SGLT10-2 too
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

std::string config_with_plain(std::string path) {
  BoardFiles files;
  files.plain_screen_path = std::move(path);
  return config_bytes(files);
}

std::string config_with_ansi(std::string path) {
  BoardFiles files;
  files.ansi_screen_path = std::move(path);
  return config_bytes(files);
}

// A name longer than any file system holds.
const std::string long_name = std::string(296, 'n') + ".scr";
const std::string old_screen = "yesterday's screen\r\n";

void make_directory(const Board& board, const char* name) { fs::create_directory(board / name); }

// The pair installed in "bin", as a sysop's own installation holds it, and
// started from there; the board keeps its copy of SGLT10-2.EXE, which
// SGLT10-1 hands over to.
void install_in_bin(const Board& board) {
  make_directory(board, "bin");
  for (std::string_view program : {plain_program, ansi_program})
    fs::copy_file(board / program, board / ("bin/" + std::string(program)));
}
const std::string installed_first = "bin/" + std::string(plain_program);
const std::string installed_second = "bin/" + std::string(ansi_program);

// The board's SGLT10-2.EXE a link to the one installed in "bin".
void link_second_to_bin(const Board& board) {
  board.remove(ansi_program);
  fs::create_symlink(installed_second, board / ansi_program);
}

// A screen with a second name, as a BBS's display directory may give it.
void link_screen(const Board& board, const char* name, const std::string& old) {
  board.write(name, old);
  fs::create_hard_link(board / name, board / (std::string(name) + ".link"));
}

std::size_t page_size() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
// The programs keep no more of a line, the board name's too.
constexpr std::size_t longest_line = 32767;

// A medium mounted on "medium" lives only as long as the run; its content is
// copied to "medium.after" when the program has ended.
void make_medium(const Board& board) {
  make_directory(board, "medium");
  make_directory(board, "medium.after");
}

// A file nobody may write, and a board that another user can work in.
void make_read_only_screen(const Board& board, const char* name) {
  board.write(name, old_screen);
  fs::permissions(board / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(board.path(), fs::perms::all);
  for (std::string_view program : {plain_program, ansi_program}) {
    fs::permissions(board / program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  }
}

// Made when the tests are listed: the expected screens come from other
// files' constants, which are not there yet while globals are made.
std::vector<Fault> all_faults() {
  const std::string plain_screen = sample_plain({1, 2, 3});
  const std::string ansi_screen = sample_ansi({1, 2, 3});
  // A name that makes the ANSI screen pass a page, the unit a medium is
  // filled in.
  BoardFiles page_name_files;
  page_name_files.bbs_name = std::string(page_size(), 'N');
  page_name_files.plain_screen_path = "/dev/null";
  page_name_files.ansi_screen_path = "medium/ansi.ans";
  // A hard-linked ANSI screen on a medium its old bytes and a page of filler
  // fill, the programs given preloaded.
  auto hard_linked_disk_full = [&](const char* name, const char* preloaded) {
    return Fault{.name = name,
                 .stop = Stop::ansi_after_plain,
                 .message = "Disk full",
                 .config = config_bytes(page_name_files),
                 .prepare = make_medium,
                 .runner = Runner::private_medium,
                 .mount_options = "size=" + std::to_string(2 * page_size()),
                 .on_medium =
                     "printf 'yesterday' > medium/ansi.ans && ln medium/ansi.ans medium/ansi.link && "
                     "head -c " +
                     std::to_string(page_size()) + " /dev/zero > medium/filler",
                 .written = {{"medium.after/ansi.ans", "yesterday"},
                             {"medium.after/ansi.link", "yesterday"},
                             {"medium.after/filler", std::string(page_size(), '\0')}},
                 .preloaded = preloaded};
  };
  return {
      // SGLT10-1: every fault ends it quietly, and SGLT10-2 never runs.
      {.name = "PlainNoConfig",
       .stop = Stop::plain_before_announcement,
       .message = "File not found",
       .config = std::nullopt},
      {.name = "PlainNoTips",
       .stop = Stop::plain_before_announcement,
       .message = "File not found",
       .tips = std::nullopt},
      {.name = "PlainShortConfig",
       .stop = Stop::plain_before_announcement,
       .message = "Input past end of file",
       .config = crlf_lines({"Board", "reserved", "plain.asc"})},
      {.name = "PlainEmptyTips",
       .stop = Stop::plain_before_announcement,
       .message = "Input past end of file",
       .tips = ""},
      {.name = "PlainEmptyPath",
       .stop = Stop::plain_after_announcement,
       .message = "Bad file name or number",
       .config = config_with_plain("")},
      {.name = "PlainWildcardPath",
       .stop = Stop::plain_after_announcement,
       .message = "Bad file name",
       .config = config_with_plain("plain*.asc")},
      {.name = "PlainLongName",
       .stop = Stop::plain_after_announcement,
       .message = "Bad file name",
       .config = config_with_plain(long_name)},
      {.name = "PlainMissingDirectory",
       .stop = Stop::plain_after_announcement,
       .message = "Path not found",
       .config = config_with_plain("missing/plain.asc")},
      {.name = "PlainPathIsDirectory",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain("screens"),
       .prepare = [](const Board& b) { make_directory(b, "screens"); }},
      {.name = "PlainReadOnlyFile",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .prepare = [](const Board& b) { make_read_only_screen(b, "plain.asc"); },
       .runner = Runner::other_user},
      {.name = "PlainDiskFull",
       .stop = Stop::plain_after_announcement,
       .message = "Disk full",
       .config = config_with_plain("/dev/full")},
      // A write that fails leaves yesterday's screen byte for byte.
      {.name = "PlainCutShort",
       .stop = Stop::plain_after_announcement,
       .message = "Disk full",
       .prepare = [](const Board& b) { b.write("plain.asc", old_screen); },
       .runner = Runner::file_size_limit,
       .size_limit = 300},
      // So does a screen with a second name, which is written in place.
      {.name = "PlainHardLinkedCutShort",
       .stop = Stop::plain_after_announcement,
       .message = "Disk full",
       .prepare = [](const Board& b) { link_screen(b, "plain.asc", old_screen); },
       .runner = Runner::file_size_limit,
       .size_limit = 300},
      {.name = "PlainCutShortWithoutAnOldScreen",
       .stop = Stop::plain_after_announcement,
       .message = "Disk full",
       .runner = Runner::file_size_limit,
       .size_limit = 300},
      {.name = "PlainDirectoryFull",
       .stop = Stop::plain_after_announcement,
       .message = "Too many files",
       .config = config_with_plain("medium/plain.asc"),
       .prepare = make_medium,
       .runner = Runner::private_medium,
       .mount_options = "nr_inodes=2",
       .on_medium = ": > medium/filler",
       .written = {{"medium.after/filler", ""}}},
      {.name = "PlainWriteProtectedMedium",
       .stop = Stop::plain_after_announcement,
       .message = "Permission denied",
       .config = config_with_plain("medium/plain.asc"),
       .prepare = make_medium,
       .runner = Runner::private_medium,
       .mount_options = "ro"},
      // Nor onto the program's own file, by any spelling or link.
      {.name = "PlainPathIsRunningProgram",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain(std::string(plain_program))},
      {.name = "PlainPathIsLinkToRunningProgram",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain("self.lnk"),
       .prepare = [](const Board& b) { fs::create_symlink(std::string(plain_program), b / "self.lnk"); }},
      {.name = "PlainPathIsHardLinkToRunningProgram",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain("self.copy"),
       .prepare = [](const Board& b) { fs::create_hard_link(b / plain_program, b / "self.copy"); }},
      // A screen path onto an input, by any spelling or link: refused before
      // anything is opened, and the input keeps every byte.
      {.name = "PlainPathIsConfig",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain("sagelet.cfg")},
      {.name = "PlainPathIsTipsSpelledOtherwise",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain("./sagelet.dat")},
      {.name = "PlainPathIsLinkToTips",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain("tips.lnk"),
       .prepare = [](const Board& b) { fs::create_symlink("sagelet.dat", b / "tips.lnk"); }},
      {.name = "PlainPathIsHardLinkToConfig",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain("config.copy"),
       .prepare = [](const Board& b) { fs::create_hard_link(b / "sagelet.cfg", b / "config.copy"); }},
      // Nor onto the program the hand-off is to start.
      {.name = "PlainPathIsSecondProgram",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain(std::string(ansi_program))},
      {.name = "PlainPathIsLinkToSecondProgram",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain("next.lnk"),
       .prepare = [](const Board& b) { fs::create_symlink(std::string(ansi_program), b / "next.lnk"); }},
      {.name = "PlainPathIsHardLinkToSecondProgram",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain("next.copy"),
       .prepare = [](const Board& b) { fs::create_hard_link(b / ansi_program, b / "next.copy"); }},
      // Nor onto it where the pair was started from, as a program file.
      {.name = "PlainPathIsSecondProgramWhereThePairWasStartedFrom",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain(installed_second),
       .prepare = install_in_bin,
       .started_as = installed_first},
      // Missing, it is kept by name: a screen there would be taken for it.
      {.name = "PlainPathIsMissingSecondProgram",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain(std::string(ansi_program)),
       .prepare = [](const Board& b) { b.remove(ansi_program); }},
      {.name = "PlainPathIsLinkToMissingSecondProgram",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .config = config_with_plain("next.lnk"),
       .prepare =
           [](const Board& b) {
             b.remove(ansi_program);
             fs::create_symlink(std::string(ansi_program), b / "next.lnk");
           }},
      {.name = "PlainNoSecondProgram",
       .stop = Stop::plain_after_announcement,
       .message = "File not found",
       .prepare = [](const Board& b) { b.remove(ansi_program); },
       .written = {{"plain.asc", plain_screen}}},
      {.name = "PlainSecondProgramIsItself",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .prepare =
           [](const Board& b) {
             b.remove(ansi_program);
             fs::create_symlink(std::string(plain_program), b / ansi_program);
           },
       .written = {{"plain.asc", plain_screen}}},
      {.name = "PlainSecondProgramIsHardLinkToItself",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .prepare =
           [](const Board& b) {
             b.remove(ansi_program);
             fs::create_hard_link(b / plain_program, b / ansi_program);
           },
       .written = {{"plain.asc", plain_screen}}},
      // The name is matched as it is spelled, and must name a program file.
      {.name = "PlainSecondProgramInLowerCase",
       .stop = Stop::plain_after_announcement,
       .message = "File not found",
       .prepare = [](const Board& b) { fs::rename(b / ansi_program, b / "sglt10-2.exe"); },
       .written = {{"plain.asc", plain_screen}}},
      {.name = "PlainSecondProgramIsADirectory",
       .stop = Stop::plain_after_announcement,
       .message = "File not found",
       .prepare =
           [](const Board& b) {
             b.remove(ansi_program);
             fs::create_directory(b / ansi_program);
           },
       .written = {{"plain.asc", plain_screen}}},
      {.name = "PlainSecondProgramNotExecutable",
       .stop = Stop::plain_after_announcement,
       .message = "Path/File access error",
       .prepare =
           [](const Board& b) {
             fs::permissions(b / ansi_program, fs::perms::owner_read | fs::perms::owner_write,
                             fs::perm_options::replace);
           },
       .written = {{"plain.asc", plain_screen}}},

      // SGLT10-2 on its own, for the files it reads.
      {.name = "AnsiNoConfig", .stop = Stop::ansi_alone, .message = "File not found", .config = std::nullopt},
      {.name = "AnsiNoTips", .stop = Stop::ansi_alone, .message = "File not found", .tips = std::nullopt},
      {.name = "AnsiShortConfig",
       .stop = Stop::ansi_alone,
       .message = "Input past end of file",
       .config = crlf_lines({"Board", "reserved", "plain.asc"})},
      {.name = "AnsiEmptyTips", .stop = Stop::ansi_alone, .message = "Input past end of file", .tips = ""},

      // SGLT10-2 after SGLT10-1, for the screen it writes: the plain screen
      // is complete in every case.
      {.name = "AnsiEmptyPath",
       .stop = Stop::ansi_after_plain,
       .message = "Bad file name or number",
       .config = config_with_ansi(""),
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiWildcardPath",
       .stop = Stop::ansi_after_plain,
       .message = "Bad file name",
       .config = config_with_ansi("ansi*.ans"),
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiOneCharacterWildcardPath",
       .stop = Stop::ansi_after_plain,
       .message = "Bad file name",
       .config = config_with_ansi("ansi?.ans"),
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiLongName",
       .stop = Stop::ansi_after_plain,
       .message = "Bad file name",
       .config = config_with_ansi(long_name),
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiMissingDirectory",
       .stop = Stop::ansi_after_plain,
       .message = "Path not found",
       .config = config_with_ansi("missing/ansi.ans"),
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiPathIsDirectory",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi("screens"),
       .prepare = [](const Board& b) { make_directory(b, "screens"); },
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiPathIsTheBoardDirectory",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi("."),
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiReadOnlyFile",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .prepare = [](const Board& b) { make_read_only_screen(b, "ansi.ans"); },
       .runner = Runner::other_user,
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiDiskFull",
       .stop = Stop::ansi_after_plain,
       .message = "Disk full",
       .config = config_with_ansi("/dev/full"),
       .written = {{"plain.asc", plain_screen}}},
      // The plain screen (574 bytes) fits under the limit, the ANSI one (666) not.
      {.name = "AnsiCutShort",
       .stop = Stop::ansi_after_plain,
       .message = "Disk full",
       .prepare = [](const Board& b) { b.write("ansi.ans", old_screen); },
       .runner = Runner::file_size_limit,
       .size_limit = 600,
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiHardLinkedCutShort",
       .stop = Stop::ansi_after_plain,
       .message = "Disk full",
       .prepare = [](const Board& b) { link_screen(b, "ansi.ans", old_screen); },
       .runner = Runner::file_size_limit,
       .size_limit = 600,
       .written = {{"plain.asc", plain_screen}}},
      // The old screen and a page of filler fill the medium: the new screen
      // finds no room for its second page, and both names keep the old one.
      hard_linked_disk_full("AnsiHardLinkedDiskFull", nullptr),
      // Where the file system reserves no room, the part past the old end,
      // written first, finds none, and is taken back.
      hard_linked_disk_full("AnsiHardLinkedDiskFullWhereNoRoomIsReserved", SAGELET_FALLOCATE_UNSUPPORTED),
      // The plain screen takes the medium's last free entry.
      {.name = "AnsiDirectoryFull",
       .stop = Stop::ansi_after_plain,
       .message = "Too many files",
       .config =
           [] {
             BoardFiles files;
             files.plain_screen_path = "medium/plain.asc";
             files.ansi_screen_path = "medium/ansi.ans";
             return config_bytes(files);
           }(),
       .prepare = make_medium,
       .runner = Runner::private_medium,
       .mount_options = "nr_inodes=2",
       .written = {{"medium.after/plain.asc", plain_screen}}},
      {.name = "AnsiWriteProtectedMedium",
       .stop = Stop::ansi_after_plain,
       .message = "Permission denied",
       .config = config_with_ansi("medium/ansi.ans"),
       .prepare = make_medium,
       .runner = Runner::private_medium,
       .mount_options = "ro",
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiPathIsTips",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi("sagelet.dat"),
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiPathIsConfigByFullPath",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .prepare = [](const Board& b) { b.write("sagelet.cfg", config_with_ansi(b / "sagelet.cfg")); },
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiPathIsConfigThroughALinkedDirectory",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi("boards/sagelet.cfg"),
       .prepare = [](const Board& b) { fs::create_directory_symlink(".", b / "boards"); },
       .written = {{"plain.asc", plain_screen}}},
      // Nor onto the program that started it, which the next run starts.
      {.name = "AnsiPathIsFirstProgram",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi(std::string(plain_program)),
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiPathIsFirstProgramSpelledOtherwise",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi("./" + std::string(plain_program)),
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiPathIsLinkToFirstProgram",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi("first.lnk"),
       .prepare = [](const Board& b) { fs::create_symlink(std::string(plain_program), b / "first.lnk"); },
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiPathIsHardLinkToFirstProgram",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi("first.copy"),
       .prepare = [](const Board& b) { fs::create_hard_link(b / plain_program, b / "first.copy"); },
       .written = {{"plain.asc", plain_screen}}},
      // Wherever the pair was started from: SGLT10-1.EXE installed elsewhere,
      // the board with a copy of SGLT10-2.EXE or a link to the one beside it.
      {.name = "AnsiPathIsFirstProgramWhereThePairWasStartedFrom",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi(installed_first),
       .prepare = install_in_bin,
       .written = {{"plain.asc", plain_screen}},
       .started_as = installed_first},
      {.name = "AnsiPathIsFirstProgramBesideTheLinkedSecond",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .prepare =
           [](const Board& b) {
             install_in_bin(b);
             link_second_to_bin(b);
             b.write("sagelet.cfg", config_with_ansi(b / installed_first));
           },
       .written = {{"plain.asc", plain_screen}},
       .started_as = installed_first},
      // Missing beside the running program, it is kept by name there too.
      {.name = "AnsiPathIsMissingFirstProgramBesideTheLinkedSecond",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi(installed_first),
       .prepare =
           [](const Board& b) {
             install_in_bin(b);
             link_second_to_bin(b);
             fs::remove(b / installed_first);
           },
       .written = {{"plain.asc", plain_screen}}},
      // Any program, by its header: the kernel runs an executable script.
      {.name = "AnsiPathIsAnExecutableScript",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi("tool.sh"),
       .prepare = [](const Board& b) { b.write("tool.sh", "#!/bin/sh\nexit 0\n", true); },
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiPathIsRunningProgram",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi(std::string(ansi_program)),
       .written = {{"plain.asc", plain_screen}}},
      {.name = "AnsiPathIsLinkToRunningProgram",
       .stop = Stop::ansi_after_plain,
       .message = "Path/File access error",
       .config = config_with_ansi("self.lnk"),
       .prepare = [](const Board& b) { fs::create_symlink(std::string(ansi_program), b / "self.lnk"); },
       .written = {{"plain.asc", plain_screen}}},

      // No fault after all: what a guard above must let through.
      // Old screens that start as programs do, even executable, are no
      // programs by their headers.
      {.name = "ScreensThatStartLikeProgramsAreWritten",
       .stop = Stop::completed,
       .prepare = [](const Board& b) { b.write_screens_that_start_like_programs(); },
       .written = {{"plain.asc", plain_screen}, {"ansi.ans", ansi_screen}}},
      // A hard-linked screen that just fits the limit takes the new bytes
      // under both names.
      {.name = "AnsiHardLinkedAtTheLimit",
       .stop = Stop::completed,
       .prepare = [](const Board& b) { link_screen(b, "ansi.ans", old_screen); },
       .runner = Runner::file_size_limit,
       .size_limit = ansi_screen.size(),
       .written = {{"plain.asc", plain_screen}, {"ansi.ans", ansi_screen}, {"ansi.ans.link", ansi_screen}}},
      {.name = "HardLinkedScreensGrowWhereNoRoomIsReserved",
       .stop = Stop::completed,
       .prepare =
           [](const Board& b) {
             link_screen(b, "plain.asc", old_screen);
             link_screen(b, "ansi.ans", old_screen);
           },
       .written = {{"plain.asc", plain_screen},
                   {"plain.asc.link", plain_screen},
                   {"ansi.ans", ansi_screen},
                   {"ansi.ans.link", ansi_screen}},
       .preloaded = SAGELET_FALLOCATE_UNSUPPORTED},
      // Longer old screens are cut to the new ones' length.
      {.name = "HardLinkedScreensLongerBefore",
       .stop = Stop::completed,
       .prepare =
           [](const Board& b) {
             link_screen(b, "plain.asc", std::string(3000, 'p'));
             link_screen(b, "ansi.ans", std::string(5000, 'a'));
           },
       .written = {{"plain.asc", plain_screen},
                   {"plain.asc.link", plain_screen},
                   {"ansi.ans", ansi_screen},
                   {"ansi.ans.link", ansi_screen}}},
  };
}

bool is_root() { return ::geteuid() == 0; }

// Why the fault cannot be provoked here, or nothing.
std::optional<std::string> cannot_provoke(const Fault& fault) {
  if (fault.config && fault.config->size() > page_size() && page_size() > longest_line)
    return "a board name cannot pass a page of " + std::to_string(page_size()) + " bytes";
  if (fault.runner == Runner::private_medium) {
    if (!is_root()) return "a private mount namespace needs root";
    static const bool namespaces = run_command({"unshare", "-m", "true"}, {}).status == 0;
    if (!namespaces) return "this system refuses a private mount namespace (unshare -m)";
  }
  return std::nullopt;
}

std::string_view started_program(const Fault& fault) {
  return fault.stop == Stop::ansi_alone ? ansi_program : plain_program;
}

// The shell command that runs the program as the fault needs.
std::string command_for(const Fault& fault) {
  RunOptions options;
  // Added to the clock's preload.
  if (fault.preloaded)
    options.wrapper = {"sh", "-c",
                       "LD_PRELOAD=\"$LD_PRELOAD:" + std::string(fault.preloaded) + "\" exec \"$0\" \"$@\""};
  std::string run = program_command(fault.started_as.empty() ? started_program(fault) : fault.started_as, options);
  switch (fault.runner) {
    case Runner::direct:
      return run;
    case Runner::other_user:
      // libfaketime is preloaded only after the change of user, so that what
      // it keeps belongs to that user.
      return is_root() ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " + run : run;
    case Runner::private_medium:
      return "unshare -m sh -c " +
             shell_quoted("mount -t tmpfs -o " + fault.mount_options + " sagelet medium || exit 99\n" +
                          fault.on_medium + "\n" + run + "\nstatus=$?\ncp -a medium/. medium.after/\nexit $status");
    case Runner::file_size_limit:
      return "prlimit --fsize=" + std::to_string(fault.size_limit) + " " + run;
  }
  return run;
}

Tree tree_of(const Board& board) {
  Tree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(board.path())) {
    std::string name = fs::relative(entry.path(), board.path()).string();
    if (entry.is_directory())
      tree[name] = std::nullopt;
    else
      tree[name] = read_file(entry.path()).value_or("<unreadable>");
  }
  return tree;
}

std::string describe(const std::optional<std::string>& entry) {
  if (!entry) return "a directory";
  if (entry->size() > 2000) return std::to_string(entry->size()) + " bytes";
  return testing::PrintToString(*entry);
}

// Entry by entry, so that a program file is never printed whole.
void expect_same_tree(const Tree& left, const Tree& expected) {
  for (const auto& [name, entry] : expected) {
    auto found = left.find(name);
    if (found == left.end()) {
      ADD_FAILURE() << name.substr(0, 80) << " is gone; it should be " << describe(entry);
    } else if (found->second != entry) {
      ADD_FAILURE() << name.substr(0, 80) << " is " << describe(found->second) << "\nit should be " << describe(entry);
    }
  }
  for (const auto& [name, entry] : left) {
    if (!expected.count(name)) ADD_FAILURE() << name.substr(0, 80) << " should not be there: " << describe(entry);
  }
}

// What standard output receives before the error report, if any.
std::vector<std::string> console_texts(Stop stop) {
  switch (stop) {
    case Stop::plain_before_announcement:
      return {banner_title, banner_credit};
    case Stop::plain_after_announcement:
      return {banner_title, banner_credit, mono_announcement};
    case Stop::ansi_alone:
      return {};
    case Stop::ansi_after_plain:
    case Stop::completed:
      return {banner_title, banner_credit, mono_announcement, ansi_announcement};
  }
  return {};
}

int expected_status(const Fault& fault) { return fault.stop == Stop::completed ? 0 : status_of(fault.message); }

bool reports_error(Stop stop) { return stop == Stop::ansi_alone || stop == Stop::ansi_after_plain; }

enum class Console { redirected, terminal };
void PrintTo(Console console, std::ostream* out) {
  *out << (console == Console::redirected ? "redirected" : "terminal");
}

class FaultTable : public testing::TestWithParam<std::tuple<Fault, Console>> {};

TEST_P(FaultTable, EndsAsItShouldAndKeepsTheDisk) {
  const auto& [fault, console] = GetParam();
  if (std::optional<std::string> reason = cannot_provoke(fault)) GTEST_SKIP() << *reason;

  Board board(fault.config, fault.tips);
  fault.prepare(board);
  Tree expected = tree_of(board);
  for (const auto& [name, bytes] : fault.written) expected[name] = bytes;
  const std::string command = command_for(fault);

  if (console == Console::redirected) {
    RunResult run = run_command({"sh", "-c", "cd " + shell_quoted(board.path()) + " && " + command},
                                {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
    EXPECT_EQ(run.status, expected_status(fault));
    std::string before_report = console_lines(console_texts(fault.stop));
    if (!reports_error(fault.stop)) {
      EXPECT_EQ(run.output, before_report);
    } else {
      ASSERT_EQ(run.output.substr(0, before_report.size() + 2), before_report + "\r\n") << run.output;
      std::string report = run.output.substr(before_report.size() + 2);
      ASSERT_GE(report.size(), 2u);
      EXPECT_TRUE(report.ends_with("\r\n")) << report;
      EXPECT_TRUE(is_error_line(report.substr(0, report.size() - 2), fault.message)) << report;
    }
  } else {
    Terminal terminal(board, command);
    // The rows the run leaves, from the top; the error line and the key
    // pause are checked on their own.
    std::vector<std::string> rows(screen_rows + 1);
    int cursor_row = 5;
    int error_row = 0;
    // The error line is the message and 63 more characters.
    const int error_rows =
        reports_error(fault.stop) && std::string_view(fault.message).size() + 63 > screen_columns ? 2 : 1;
    if (fault.stop != Stop::ansi_alone) {
      rows[2] = std::string(17, ' ') + banner_title;
      rows[4] = std::string(17, ' ') + banner_credit;
    }
    if (fault.stop != Stop::plain_before_announcement && fault.stop != Stop::ansi_alone) {
      rows[11] = std::string(30, ' ') + mono_announcement;
      cursor_row = 12;
    }
    if (fault.stop == Stop::ansi_after_plain || fault.stop == Stop::completed) {
      rows[12] = std::string(30, ' ') + ansi_announcement;
      cursor_row = 13;
    }
    if (reports_error(fault.stop)) {
      // The report starts on the row below the teletype position: the
      // announcement's row, or the cursor's at start (row 1 here).
      error_row = fault.stop == Stop::ansi_alone ? 2 : 13;
      int prompt_row = error_row + error_rows + 1;
      // After the announcement the cursor is the console's, which each of
      // the four line ends moved down a row from row 13; a program that
      // never used the console leaves it where the last line end put it.
      cursor_row = fault.stop == Stop::ansi_alone ? prompt_row + 1 : 17;
      rows[prompt_row] = key_prompt;
      ASSERT_TRUE(terminal.wait_for_text(prompt_row, 1, key_prompt)) << terminal.screen().dump();
      // Hidden from the program's first console operation to its end;
      // SGLT10-2 stopped by an input before its announcement has made none.
      if (fault.stop == Stop::ansi_after_plain) {
        EXPECT_FALSE(terminal.cursor().visible);
      }
      ASSERT_TRUE(terminal.answer_key_pause());
    }
    ASSERT_EQ(terminal.wait_for_exit(), expected_status(fault)) << terminal.screen().dump();
    Screen screen = terminal.screen();
    for (int row = 1; row <= screen_rows; ++row) {
      if (error_row && row >= error_row && row < error_row + error_rows) continue;
      EXPECT_EQ(screen.text(row), rows[static_cast<std::size_t>(row)]) << "row " << row << "\n" << screen.dump();
    }
    if (error_row) {
      std::string line = screen.text(error_row) + (error_rows == 2 ? screen.text(error_row + 1) : "");
      EXPECT_TRUE(is_error_line(line, fault.message)) << screen.dump();
    }
    if (fault.stop != Stop::ansi_alone) {
      EXPECT_TRUE(screen.shows(2, 18, banner_title, white));
      EXPECT_TRUE(screen.shows(4, 18, banner_credit, white));
    }
    if (!rows[11].empty()) {
      EXPECT_TRUE(screen.shows(11, 31, mono_announcement, light_grey));
    }
    if (!rows[12].empty()) {
      EXPECT_TRUE(screen.shows(12, 31, ansi_announcement, light_blue));
    }
    expect_terminal_restored(terminal, cursor_row);
    expect_echo_restored(terminal, cursor_row);
  }

  expect_same_tree(tree_of(board), expected);
}

std::string case_name(const testing::TestParamInfo<FaultTable::ParamType>& info) {
  const auto& [fault, console] = info.param;
  return std::string(fault.name) + (console == Console::redirected ? "_Redirected" : "_OnTerminal");
}

INSTANTIATE_TEST_SUITE_P(EveryFault, FaultTable,
                         testing::Combine(testing::ValuesIn(all_faults()),
                                          testing::Values(Console::redirected, Console::terminal)),
                         case_name);

}  // namespace
