/*
 * Checks the texts and numbers of errors from both sides: codes that have a text, and codes that
 * must fall back to the common one. Each code goes through error_message and through a
 * RunTimeError built from it.
 */
#include "textio/run_time_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace {

TEST(RunTimeErrorTest, EveryNumberCarriesItsText) {
  struct Entry {
    std::uint16_t code;
    std::string_view message;
  };
  // Plain numbers instead of ErrorCode names, so that an enumerator given another value fails
  // here.
  const Entry table[] = {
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
  for (const Entry& entry : table) {
    SCOPED_TRACE(entry.code);
    EXPECT_EQ(error_message(ErrorCode{entry.code}), entry.message);
    RunTimeError error(ErrorCode{entry.code});
    EXPECT_EQ(error.number(), entry.code);
    EXPECT_EQ(error.message, entry.message);
    // what() is read as a C string: it must end where the text ends.
    EXPECT_EQ(std::strlen(error.what()), entry.message.size());
    EXPECT_EQ(std::string_view(error.what()), entry.message);
  }
}

TEST(RunTimeErrorTest, NumbersWithoutATextAreUnprintable) {
  // Mostly neighbours of numbers in use, then the ends of the range. 256 + 53 is 309: cut to one
  // byte it would become 53 and wrongly give "File not found".
  for (std::uint16_t code : {0, 1, 6, 8, 13, 26, 51, 54, 63, 65, 69, 73, 77, 255, 256 + 53, 65535}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(error_message(ErrorCode{code}), "Unprintable error");
    RunTimeError error(ErrorCode{code});
    EXPECT_EQ(error.number(), code);
    EXPECT_STREQ(error.what(), "Unprintable error");
  }
}

}  // namespace
