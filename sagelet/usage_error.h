// A command line the sagelet command cannot follow.
#pragma once

#include <string>

namespace sagelet {

struct UsageError {
  std::string command;  // "sagelet" or "sagelet show", ...
  std::string message;
};

}  // namespace sagelet
