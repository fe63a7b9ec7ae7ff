// The one kind of failure of the system: a number and its fixed text.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

struct RunTimeError : std::exception {
  explicit RunTimeError(std::uint16_t code);
  const char* what() const noexcept override { return message.data(); }

  std::uint16_t code;
  std::string_view message;  // from the message table; NUL-terminated
};

// The text for an error number; "Unprintable error" for a number without one.
std::string_view error_message(std::uint16_t code);
