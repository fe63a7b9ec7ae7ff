#include "ansigen/error_stop.h"

#include <string>

#include "runtime/console.h"
#include "runtime/program.h"

namespace {

void append_hex4(std::string& out, std::uint16_t value) {
  static const char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

}  // namespace

void error_stop(const RunTimeError& error, std::uint16_t step, std::uint16_t checkpoint) {
  std::string report = "\r\n";
  report += error.message;
  report += " in line No line number in module SGLT10-2 at address ";
  // SSSS:CCCC: the step of the flow that failed (1 configuration, 2 tips,
  // 3 clock, 4 announcement, 5 ANSI screen) and how many checkpoints (file
  // opens, lines, closes) that step had passed, the failing one included.
  append_hex4(report, step);
  report += ':';
  append_hex4(report, checkpoint);
  report += "\r\n";
  teletype_write(report);
  // The number tells a timer or an event runner what the report says.
  end_program(true, error.number());
}
