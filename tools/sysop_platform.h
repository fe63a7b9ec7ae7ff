// What the sagelet command needs from the operating system beyond the
// programs' own platform layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sysop {

// The tool holds file names as UTF-8 on every system, as the programs' file
// layer takes them; the standard library's paths hold them in the system's
// own form. Every change between the two goes through this pair: on POSIX
// the bytes pass unchanged, on Windows they become UTF-16 and back (a
// narrow name would go through the ANSI code page). path_of raises
// std::runtime_error "NAME: not UTF-8" where Windows can have no such name.
std::filesystem::path path_of(std::string_view name);
std::string name_of(const std::filesystem::path& path);

#ifdef _WIN32
// wmain's words after the program's name, as UTF-8.
std::vector<std::string> utf8_words(int count, wchar_t** words);
#endif

// Code page 437 as UTF-8, through the C library's converter. Control bytes,
// ESC included, pass unchanged.
std::string cp437_to_utf8(std::string_view bytes);

// One UTF-8 character as code page 437: its byte, or nothing when the code
// page has no such character.
std::optional<char> utf8_char_to_cp437(std::string_view character);
// The C library's closest form of a character code page 437 lacks ("-" for
// an em dash), or nothing when it knows none.
std::optional<std::string> cp437_closest_form(std::string_view character);

// The directory this program was started from, or "" when unknown.
std::string own_directory();

// A name that opens this program's own file, to read its header.
std::string own_program();

// The first program file of that name in a directory of PATH, or "".
std::string found_on_path(const std::string& name);

// The shell command that puts the program file into the current directory,
// for a sysop to type: a symbolic link, or on Windows a copy; in place of a
// file of that name there when replacing (Windows' copy asks first).
std::string bring_here_command(const std::string& program, bool replacing = false);

enum class FileKind { missing, regular, directory, fifo, device, null_device, socket, other };

struct FileFacts {
  FileKind kind = FileKind::missing;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  bool group_may_write = false;  // a group other than root's
  bool anyone_may_write = false;
};

// What the path names, following links.
FileFacts file_facts(const std::string& path);

bool running_as_root();

struct Account {
  std::string name;
  std::uint32_t id = 0;
  std::uint32_t group = 0;  // a user's primary group
};

// Users and groups of the system, or with a root other than "" those of the
// image below it (its etc/passwd and etc/group).
std::optional<Account> user_by_name(const std::string& root, const std::string& name);
std::optional<Account> user_by_id(const std::string& root, std::uint32_t id);
std::optional<Account> group_by_id(const std::string& root, std::uint32_t id);

// Runs work in a child process with the rights of user and group alone,
// which are all the pair's service has (PrivateUsers= maps no supplementary
// group). The bytes work returns come back. Raises std::runtime_error when
// the child could not take those rights or work raised (with its reason),
// or on Windows.
std::string as_user(const Account& user, const Account& group, const std::function<std::string()>& work);

// Makes the directory (its parent must be there) and gives it to user and
// group, mode 0755, through its own descriptor: a name swapped in meanwhile
// is not followed. Root's, on POSIX. Raises std::runtime_error "PATH: reason".
void make_directory_for(const std::string& path, const Account& user, const Account& group);

// Runs a program with our standard error; its exit status, or -1 when it
// could not be started or did not exit. output, when given, receives its
// standard output.
int run_program(const std::vector<std::string>& words, std::string* output = nullptr);

// Puts the bytes in place of the file at path as a whole: written beside it
// under another name, then renamed over it, so that the file is never
// found half-written. A new file gets mode_of's mode and owner when that
// names a file, else 0644. Raises std::runtime_error "PATH: reason".
void replace_file(const std::string& path, std::string_view bytes, const std::string& mode_of = "");

// Writes the bytes into a file that is no regular one (a device, a FIFO) in
// place, every write checked. Raises std::runtime_error "PATH: reason".
void write_in_place(const std::string& path, std::string_view bytes);

// A write past the file size limit then fails with a reason instead of
// ending the process without a word.
void ignore_file_size_signal();

// Standard output and error carry the same bytes on every system. On
// Windows they are not translated (no CR put before each LF), and a console
// shows them as UTF-8 with terminal sequences until sagelet exits.
void prepare_output();

}  // namespace sysop
