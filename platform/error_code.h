// The error numbers of the system, by name. They are what every failing
// file step, console operation and hand-off reports, and the numbers that
// messages and exit statuses show. They live on the lowest layer because the
// platform layer is where the system's own failures are mapped onto them.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ErrorCode : std::uint16_t {
  none = 0,
  illegal_function_call = 5,
  out_of_memory = 7,
  out_of_string_space = 14,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
  bad_file_name_or_number = 52,
  file_not_found = 53,
  device_io_error = 57,
  disk_full = 61,
  input_past_end_of_file = 62,
  bad_file_name = 64,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found = 76,
};

// The number as messages and exit statuses show it.
constexpr std::uint16_t error_number(ErrorCode code) { return static_cast<std::uint16_t>(code); }

// One of a system's error codes and the name it stands for here: the
// siblings of a concern keep their maps as tables of these.
template <typename SystemCode>
struct ErrorMapping {
  SystemCode system;
  ErrorCode code;
};

// The name the table gives the system's code; none when it holds none.
template <typename SystemCode, std::size_t size>
constexpr ErrorCode mapped_error(const ErrorMapping<SystemCode> (&table)[size], SystemCode system) {
  for (const ErrorMapping<SystemCode>& mapping : table) {
    if (mapping.system == system) return mapping.code;
  }
  return ErrorCode::none;
}
