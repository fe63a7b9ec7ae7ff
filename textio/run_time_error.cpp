#include "textio/run_time_error.h"

namespace {

struct MessageEntry {
  std::uint16_t code;
  const char* message;
};

constexpr MessageEntry message_table[] = {
    {5, "Illegal function call"},
    {7, "Out of memory"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

}  // namespace

std::string_view error_message(std::uint16_t code) {
  for (const MessageEntry& entry : message_table) {
    if (entry.code == code) return entry.message;
  }
  return "Unprintable error";
}

RunTimeError::RunTimeError(std::uint16_t error_code) : code(error_code), message(error_message(error_code)) {}
