// What the fuzz targets share: a check that stops the run loudly.
#pragma once

// Reports the broken rule and aborts, which the fuzzer keeps as a crash.
[[noreturn]] void fail(const char* rule);
inline void require(bool holds, const char* rule) {
  if (!holds) fail(rule);
}
