// What a step of the file layer or the engine raises.
#pragma once

#include "textio/run_time_error.h"

namespace testsupport {

// The number of the RunTimeError that step raises; 0 when it raises none.
template <typename Step>
int raised_code(Step&& step) {
  try {
    step();
  } catch (const RunTimeError& error) {
    return error.number();
  }
  return 0;
}

}  // namespace testsupport
