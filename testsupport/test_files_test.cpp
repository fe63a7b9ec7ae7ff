// The harness's reading of files never throws: it scans /proc while the
// processes of other tests and suites end, and a file gone midway is one
// it could not read.
#include <gtest/gtest.h>

#include "testsupport/test_files.h"

namespace {

using namespace testsupport;

TEST(ReadFile, WhatOpensButCannotBeReadIsNone) {
  TempDir place;
  write_file(place / "file", "bytes");
  EXPECT_EQ(read_file(place / "file"), "bytes");
  EXPECT_EQ(read_file(place / "missing"), std::nullopt);
  // A directory opens as a file does, and its read fails as that of a
  // process's file in /proc does once the process has ended.
  EXPECT_EQ(read_file(place.path()), std::nullopt);
}

}  // namespace
