/*
 * Gives a process one randomly named directory below the system's temporary directory, and reads
 * and writes whole files in binary. scratch_path makes the directory through directory() on its
 * first call and reuses it afterwards. fail aborts, which runs no atexit handlers, so the scratch
 * files then stay on disk.
 */
#include "fuzz/scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace {

std::filesystem::path scratch_directory;

void remove_scratch_directory() {
  // With an error code to fill, a failed removal does not throw during exit.
  std::error_code ignored;
  std::filesystem::remove_all(scratch_directory, ignored);
}

const std::filesystem::path& directory() {
  if (scratch_directory.empty()) {
    std::random_device random;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      std::filesystem::path candidate = base / ("sagelet-fuzz-" + std::to_string(random()));
      // False means the directory already exists, so another number is drawn; other failures
      // throw.
      if (std::filesystem::create_directory(candidate)) {
        scratch_directory = candidate;
        break;
      }
    }
    std::atexit(remove_scratch_directory);
  }
  return scratch_directory;
}

}  // namespace

std::string scratch_path(std::string_view name) { return (directory() / name).string(); }

void write_scratch_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  require(file.good(), "the scratch file can be written");
}

std::string read_scratch_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void fail(const char* rule) {
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}
