// Every refusal here is provoked for real, the Windows way: reserved and
// forbidden names, drives, sharing and locks, the read-only attribute.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/raised.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

// Last: it declares a function OpenFile, which would hide the layer's type.
#include <windows.h>

using testsupport::raised_code;

namespace {

enum class Direction { input, output };

int open_code(Direction direction, const std::string& path) {
  return raised_code([&] {
    if (direction == Direction::input)
      TextReader::open_for_input(path).close();
    else
      TextWriter::open_for_output(path).close();
  });
}

std::wstring wide(const std::string& path) { return std::filesystem::path(path).wstring(); }

// A drive letter that names no drive here, or 0.
char missing_drive() {
  for (char letter = 'Q'; letter <= 'Y'; ++letter) {
    wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return letter;
  }
  return 0;
}

class TextFileErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::write_file(dir_ / "file", "x\r\n");
    std::filesystem::create_directory(dir_ / "dir");
  }

  // The file opened by another program that shares nothing.
  HANDLE hold_exclusively(const std::string& path) {
    HANDLE held =
        ::CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(held, INVALID_HANDLE_VALUE);
    return held;
  }

  testsupport::TempDir dir_;
};

TEST_F(TextFileErrorsTest, RefusedOpensRaiseTheirNumbers) {
  struct Case {
    const char* name;
    std::string path;
    int input;   // raised by open_for_input, 0 when it opens
    int output;  // raised by open_for_output
  };
  const std::string d = dir_.path() + "/";
  // The whole path, completed, may hold MAX_PATH - 1 characters.
  const std::size_t room = MAX_PATH - 1 - d.size();
  const char drive = missing_drive();
  const Case cases[] = {
      {"empty path", "", 52, 52},
      {"star", d + "a*b", 64, 64},
      {"question mark", d + "a?b", 64, 64},
      {"control byte",
       d + "a\x01"
           "b",
       64, 64},
      {"tab", d + "a\tb", 64, 64},
      {"double quote", d + "a\"b", 64, 64},
      {"less than", d + "a<b", 64, 64},
      {"greater than", d + "a>b", 64, 64},
      {"bar", d + "a|b", 64, 64},
      {"colon inside a name", d + "a:b", 64, 64},
      {"not UTF-8",
       d + "a\xff"
           "b",
       64, 64},
      {"the console device", "CON", 64, 64},
      {"the null device in a directory", d + "nul", 64, 64},
      {"a device name with an extension", d + "NUL.txt", 64, 64},
      {"a serial port", d + "com1", 64, 64},
      {"a printer port with spaces", d + "LPT9 .log", 64, 64},
      {"the auxiliary device as a directory", d + "aux/file.txt", 64, 64},
      {"a device path", "\\\\.\\pipe\\sagelet", 64, 64},
      {"a path past the rules", "\\\\?\\" + d + "file", 64, 64},
      {"a name ending in a dot", d + "file.", 64, 64},
      {"a name ending in a space", d + "file ", 64, 64},
      {"a name of 256 characters", d + std::string(256, 'n'), 64, 64},
      {"a path one past the limit", d + std::string(room + 1, 'p'), 64, 64},
      {"a path at the limit is allowed", d + std::string(room, 'p'), 53, 0},
      {"missing file", d + "absent.txt", 53, 0},
      {"missing directory", d + "absent/file.txt", 76, 76},
      {"backslashes", dir_.path() + "\\absent\\file.txt", 76, 76},
      {"path through a regular file", d + "file/x", 76, 76},
      {"a directory", d + "dir", 75, 75},
      {"a missing drive", std::string(1, drive) + ":/file.txt", 68, 68},
      {"a missing drive, relative", std::string(1, drive) + ":file.txt", 68, 68},
  };
  ASSERT_NE(drive, 0) << "every drive letter from Q to Y is in use";
  for (const Case& c : cases) {
    for (Direction direction : {Direction::input, Direction::output}) {
      bool input = direction == Direction::input;
      SCOPED_TRACE(std::string(c.name) + (input ? ", input" : ", output"));
      int handles = testsupport::open_descriptor_count();
      EXPECT_EQ(open_code(direction, c.path), input ? c.input : c.output);
      EXPECT_EQ(testsupport::open_descriptor_count(), handles);
    }
  }
  // Nothing was made of a refused name.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));
  EXPECT_EQ(testsupport::read_file(dir_ / "file"), "x\r\n");
}

// The drive letter is the current drive's when it names it, and a path
// without one starts in the current directory.
TEST_F(TextFileErrorsTest, DriveLettersAndTheCurrentDirectory) {
  testsupport::CurrentDirectory here(dir_.path());
  std::string current = std::filesystem::current_path().string();
  ASSERT_GE(current.size(), 2u);
  std::string drive = current.substr(0, 2);
  EXPECT_EQ(open_code(Direction::input, drive + "file"), 0);
  EXPECT_EQ(open_code(Direction::input, "file"), 0);
  EXPECT_EQ(open_code(Direction::output, drive + "made.txt"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "made.txt"));
  EXPECT_EQ(open_code(Direction::input, drive.substr(0, 1) + "x:file"), 64);
}

// Another program holds the file without sharing: every open is refused.
TEST_F(TextFileErrorsTest, SharingViolationRaises70) {
  HANDLE held = hold_exclusively(dir_ / "file");
  int handles = testsupport::open_descriptor_count();
  EXPECT_EQ(open_code(Direction::input, dir_ / "file"), 70);
  EXPECT_EQ(open_code(Direction::output, dir_ / "file"), 70);
  EXPECT_EQ(testsupport::open_descriptor_count(), handles);
  ::CloseHandle(held);
  EXPECT_EQ(testsupport::read_file(dir_ / "file"), "x\r\n");
}

// A locked range refuses the read that reaches it.
TEST_F(TextFileErrorsTest, LockedRangeRaises70OnRead) {
  HANDLE held = ::CreateFileW(wide(dir_ / "file").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  OVERLAPPED whole{};
  ASSERT_TRUE(::LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &whole));
  {
    HANDLE other = ::CreateFileW(wide(dir_ / "file").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    char byte;
    DWORD count = 0;
    bool read = ::ReadFile(other, &byte, 1, &count, nullptr) != 0;
    ::CloseHandle(other);
    if (read) {
      ::CloseHandle(held);
      GTEST_SKIP() << "this system does not hold reads to a locked range (Wine does not)";
    }
  }
  TextReader reader = TextReader::open_for_input(dir_ / "file");
  EXPECT_EQ(raised_code([&] { reader.read_line(); }), 70);
  reader.close();
  ::UnlockFileEx(held, 0, 100, 0, &whole);
  ::CloseHandle(held);
}

// The read-only attribute refuses output and leaves input alone; the layer
// sees to it where the system would not (Wine run as root, for which the
// attribute is a Unix permission bit).
TEST_F(TextFileErrorsTest, ReadOnlyFileRaises75OnOutput) {
  std::wstring name = wide(dir_ / "file");
  ASSERT_TRUE(::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(open_code(Direction::output, dir_ / "file"), 75);
  EXPECT_EQ(open_code(Direction::input, dir_ / "file"), 0);
  ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(testsupport::read_file(dir_ / "file"), "x\r\n");
}

// Refused as a path onto another program is, before it is opened.
TEST_F(TextFileErrorsTest, RunningProgramOpenedForOutputRaises75) {
  wchar_t own[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  std::string program = std::filesystem::path(own).string();
  std::uintmax_t size = std::filesystem::file_size(own);
  EXPECT_EQ(open_code(Direction::output, program), 75);
  EXPECT_EQ(std::filesystem::file_size(own), size);
  EXPECT_EQ(open_code(Direction::input, program), 0);
}

TEST(TextFileErrorsWithoutAWindowsWay, FullMediumFullDirectoryAndReadOnlyVolume) {
  GTEST_SKIP() << "Windows has no private mounts: a full disk, a full directory and a write-protected volume are "
                  "provoked on Linux only";
}

TEST(TextFileErrorsWithoutAWindowsWay, NoFreeFileHandle) {
  GTEST_SKIP() << "Windows has no limit on a process's file handles (RLIMIT_NOFILE) to exhaust";
}

}  // namespace
