/*
 * Finds the fixed text for an error code by searching one table from the top, both for direct
 * callers and for each RunTimeError as it is built.
 */
#include "textio/run_time_error.h"

namespace {

struct MessageEntry {
  ErrorCode code;
  // A string literal: what() hands out its address as a C string, so it must end in NUL and
  // outlive every copy of the error.
  const char* message;
};

constexpr MessageEntry message_table[] = {
    {ErrorCode::illegal_function_call, "Illegal function call"},
    {ErrorCode::out_of_memory, "Out of memory"},
    {ErrorCode::out_of_string_space, "Out of string space"},
    {ErrorCode::device_timeout, "Device timeout"},
    {ErrorCode::device_fault, "Device fault"},
    {ErrorCode::out_of_paper, "Out of paper"},
    {ErrorCode::bad_file_name_or_number, "Bad file name or number"},
    {ErrorCode::file_not_found, "File not found"},
    {ErrorCode::device_io_error, "Device I/O error"},
    {ErrorCode::disk_full, "Disk full"},
    {ErrorCode::input_past_end_of_file, "Input past end of file"},
    {ErrorCode::bad_file_name, "Bad file name"},
    {ErrorCode::too_many_files, "Too many files"},
    {ErrorCode::device_unavailable, "Device unavailable"},
    {ErrorCode::permission_denied, "Permission denied"},
    {ErrorCode::disk_not_ready, "Disk not ready"},
    {ErrorCode::disk_media_error, "Disk-media error"},
    {ErrorCode::path_file_access_error, "Path/File access error"},
    {ErrorCode::path_not_found, "Path not found"},
};

}  // namespace

std::string_view error_message(ErrorCode code) {
  for (const MessageEntry& entry : message_table) {
    if (entry.code == code) return entry.message;
  }
  // Reached by a code without a row, so the lookup itself never fails; a literal too, since what()
  // may return it.
  return "Unprintable error";
}

RunTimeError::RunTimeError(ErrorCode error_code) : code(error_code), message(error_message(error_code)) {}
