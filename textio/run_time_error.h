// The one kind of failure of the system: a number and its fixed text.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "platform/error_code.h"

struct RunTimeError : std::exception {
  explicit RunTimeError(ErrorCode code);
  const char* what() const noexcept override { return message.data(); }
  std::uint16_t number() const { return error_number(code); }

  ErrorCode code;
  std::string_view message;  // from the message table; NUL-terminated
};

// The text for an error; "Unprintable error" for a number without one.
std::string_view error_message(ErrorCode code);

// Raises the error a platform call answered, if any.
inline void raise_if_error(ErrorCode code) {
  if (code != ErrorCode::none) throw RunTimeError(code);
}
