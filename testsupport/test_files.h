// Temporary directories and the files tests write and read back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Who may enter a TempDir.
enum class Reach {
  owner,       // its owner alone (mode 0700), under the system's temporary directory
  every_user,  // every user, who may not list it (mode 0711), under /tmp, which every user reaches
};

// A fresh directory, removed with everything in it at the end. What a test
// gives another user goes in one every user reaches: the build directory
// and TMPDIR may be out of that user's reach (a home of mode 0700).
class TempDir {
 public:
  explicit TempDir(Reach reach = Reach::owner);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Paths as text, as the file layer under test and the commands take them.
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Stands in a directory for the life of the object.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& path);
  ~CurrentDirectory();
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// Reads the file; its bytes, or nullopt when it cannot be opened or read
// whole.
std::optional<std::string> read_file(const std::filesystem::path& path);
// Writes the bytes as the file, or after its end; throws when they cannot
// be written whole.
void write_file(const std::filesystem::path& path, std::string_view bytes, bool executable = false);
void append_file(const std::filesystem::path& path, std::string_view bytes);

// Joins the lines, each followed by CR LF.
std::string crlf_lines(const std::vector<std::string>& lines);

// Gives count letters, a to z over and over from offset: no byte of them
// ends or changes a line.
std::string letters(std::size_t count, std::size_t offset = 0);

}  // namespace testsupport
