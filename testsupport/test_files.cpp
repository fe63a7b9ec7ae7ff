/*
 * Makes temporary directories, stands in a directory for an object's life, and reads and writes
 * whole files as raw bytes. The two classes undo in their destructors what their constructors did.
 * Objects end in reverse order, so a TempDir that a CurrentDirectory stands in must be declared
 * before it. write_file and append_file share put and pass it different open modes.
 */
#include "testsupport/test_files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(Reach reach) {
  fs::path parent = fs::temp_directory_path();
  fs::perms mode = fs::perms::owner_all;
  if (reach == Reach::every_user) {
#ifndef _WIN32
    parent = "/tmp";
#endif
    mode |= fs::perms::group_exec | fs::perms::others_exec;
  }
  // create_directory fails on a name that is taken, so a directory made
  // here is the test's alone, on every system.
  std::random_device seed;
  // One draw of the seed is 32 bits, so two runs can come to the same names. create_directory
  // returns false for a directory that exists, and the loop goes on to the next number.
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = parent / ("sagelet-" + std::to_string(random() % 1000000000));
    if (fs::create_directory(candidate)) {
      // Set outright, because the umask cuts the mode given at creation.
      fs::permissions(candidate, mode);
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code does not throw for a failed removal; an exception leaving a
  // destructor would end the test process.
  fs::remove_all(path_, ignored);
}

CurrentDirectory::CurrentDirectory(const fs::path& path) : previous_(fs::current_path()) { fs::current_path(path); }

CurrentDirectory::~CurrentDirectory() { fs::current_path(previous_); }

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // A read that fails after the open (a directory; a process's file in
  // /proc as that process ends) throws from the stream's buffer.
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::nullopt;
  }
}

namespace {

void put(const fs::path& path, std::string_view bytes, std::ios::openmode mode) {
  std::ofstream out(path, std::ios::binary | mode);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void write_file(const fs::path& path, std::string_view bytes, bool executable) {
  put(path, bytes, std::ios::trunc);
  // Replaces the mode with 0750 rather than adding to it: users outside the group get nothing
  // until the caller adds it.
  if (executable) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void append_file(const fs::path& path, std::string_view bytes) { put(path, bytes, std::ios::app); }

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::string letters(std::size_t count, std::size_t offset) {
  std::string text(count, ' ');
  // letters(3, 25) gives "zab": 25 % 26 is z, then 26 % 26 starts again at a.
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + (i + offset) % 26);
  return text;
}

}  // namespace testsupport
