// What the fuzz targets share: a private scratch directory for the files a
// run reads and writes, and a check that stops the run loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A path in the scratch directory, which is made on first use and removed
// when the process ends.
std::string scratch_path(std::string_view name);

// Replaces the file's content with exactly these bytes.
void write_scratch_file(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string read_scratch_file(const std::string& path);

// Reports the broken rule and aborts, which the fuzzer keeps as a crash.
[[noreturn]] void fail(const char* rule);
inline void require(bool holds, const char* rule) {
  if (!holds) fail(rule);
}
