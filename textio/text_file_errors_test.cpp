// Every refusal here is provoked for real on the running system.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/raised.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"
#include "textio/text_reader.h"
#include "textio/text_writer.h"

using testsupport::raised_code;
using testsupport::run_in_child;

namespace {

enum class Direction { input, output };

// The number an open raises; 0 when it opens. The file is closed again.
int open_code(Direction direction, const std::string& path) {
  return raised_code([&] {
    if (direction == Direction::input)
      TextReader::open_for_input(path).close();
    else
      TextWriter::open_for_output(path).close();
  });
}

// A path of exactly length bytes: prefix, then names of at most 200 bytes.
std::string path_of_length(std::string path, std::size_t length) {
  while (path.size() < length) {
    std::size_t room = length - path.size();
    if (room <= 201) {
      path += std::string(room, 'p');
    } else {
      path += std::string(std::min<std::size_t>(200, room - 2), 'p') + "/";
    }
  }
  return path;
}

void make_socket(const std::string& path) {
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(listener);  // the socket stays in the directory
}

std::string test_program_path() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return {path, static_cast<std::size_t>(length)};
}

class TextFileErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::write_file(dir_ / "file", "x\r\n");
    std::filesystem::create_directory(dir_ / "dir");
    make_socket(dir_ / "sock");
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
  ASSERT_EQ(::symlink("loop", (dir_ / "loop").c_str()), 0);
  const Case cases[] = {
      {"empty path", "", 52, 52},
      {"star", d + "a*b", 64, 64},
      {"question mark", d + "a?b", 64, 64},
      {"star alone", "*", 64, 64},
      {"control byte",
       d + "a\x01"
           "b",
       64, 64},
      {"byte 0x1F", d + "\x1F", 64, 64},
      {"tab", d + "a\tb", 64, 64},
      {"line feed", d + "a\nb", 64, 64},
      {"name of 300 bytes", d + std::string(300, 'n'), 64, 64},
      {"name of 256 bytes", d + std::string(256, 'n'), 64, 64},
      {"name of 255 bytes is allowed", d + std::string(255, 'n'), 53, 0},
      {"path of 5000 bytes", path_of_length(d + "missing/", 5000), 64, 64},
      {"path of 4096 bytes", path_of_length(d + "missing/", 4096), 64, 64},
      {"path of 4095 bytes is allowed", path_of_length(d + "missing/", 4095), 76, 76},
      {"missing file", d + "absent.txt", 53, 0},
      {"missing directory", d + "absent/file.txt", 76, 76},
      {"missing directories", d + "absent/deeper/file.txt", 76, 76},
      {"path through a regular file", d + "file/x", 76, 76},
      {"a directory", d + "dir", 75, 75},
      {"a directory with a slash", d + "dir/", 75, 75},
      {"a socket", d + "sock", 68, 68},
      // Reasons the layer does not list take the catch-all of each direction.
      {"a symbolic link to itself", d + "loop", 53, 67},
      {"a path through that link", d + "loop/file.txt", 53, 67},
  };
  for (const Case& c : cases) {
    for (Direction direction : {Direction::input, Direction::output}) {
      bool input = direction == Direction::input;
      SCOPED_TRACE(std::string(c.name) + (input ? ", input" : ", output"));
      int descriptors = testsupport::open_descriptor_count();
      EXPECT_EQ(open_code(direction, c.path), input ? c.input : c.output);
      // A failed open gives no reader or writer, and holds nothing.
      EXPECT_EQ(testsupport::open_descriptor_count(), descriptors);
    }
  }
  EXPECT_EQ(testsupport::read_file(dir_ / "file"), "x\r\n");
}

// Refused as a path onto another program is, before it is opened: also
// where the system would let a running program be written (qemu-user).
TEST_F(TextFileErrorsTest, RunningProgramOpenedForOutputRaises75) {
  const std::string program = test_program_path();
  ASSERT_FALSE(program.empty());
  std::uintmax_t size = std::filesystem::file_size(program);
  int descriptors = testsupport::open_descriptor_count();
  EXPECT_EQ(open_code(Direction::output, program), 75);
  EXPECT_EQ(testsupport::open_descriptor_count(), descriptors);
  EXPECT_EQ(std::filesystem::file_size(program), size);
  EXPECT_EQ(open_code(Direction::input, program), 0);
}

// Linux allows these bytes in names; the path is used as given, untrimmed.
TEST_F(TextFileErrorsTest, OtherBytesArePartOfTheName) {
  const std::string names[] = {"+,;<=>[]|\"", "a..b...c", " spaced  ", "\x7F\x80\xCD\xFF", ".hidden", "C:name"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TextWriter writer = TextWriter::open_for_output(dir_ / name);
    writer.write_line(name);
    writer.close();
    EXPECT_EQ(testsupport::read_file(dir_ / name), name + "\r\n");
    TextReader reader = TextReader::open_for_input(dir_ / name);
    EXPECT_EQ(reader.read_line(), name);
    reader.close();
  }
  // Nothing else came into being: no trimmed or translated twin.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, std::size(names) + 3);
}

TEST_F(TextFileErrorsTest, RelativePathsStartInTheCurrentDirectory) {
  testsupport::CurrentDirectory here(dir_ / "dir");
  TextWriter writer = TextWriter::open_for_output("relative.txt");
  writer.write_line("here");
  writer.close();
  EXPECT_EQ(testsupport::read_file(dir_ / "dir/relative.txt"), "here\r\n");
  TextReader reader = TextReader::open_for_input("../file");
  EXPECT_EQ(reader.read_line(), "x");
  reader.close();
}

// /dev/full takes no byte: the writer raises 61 and is closed at once.
TEST_F(TextFileErrorsTest, WritingToAFullDeviceRaises61AndClosesTheFile) {
  struct Case {
    const char* name;
    std::size_t bytes;
    bool fails_at_close;
  };
  const Case cases[] = {
      {"short text, refused at close", 5, true},
      {"a whole block, refused at once", 512, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int descriptors = testsupport::open_descriptor_count();
    TextWriter writer = TextWriter::open_for_output("/dev/full");
    EXPECT_EQ(raised_code([&] { writer.write_text(std::string(c.bytes, 'f')); }), c.fails_at_close ? 0 : 61);
    if (c.fails_at_close) {
      EXPECT_EQ(raised_code([&] { writer.close(); }), 61);
    }
    EXPECT_EQ(testsupport::open_descriptor_count(), descriptors);
    EXPECT_NO_THROW(writer.close());
  }
}

// Reading the process's own memory from address 0 fails with EIO.
TEST_F(TextFileErrorsTest, FailedReadRaises57) {
  TextReader reader = TextReader::open_for_input("/proc/self/mem");
  EXPECT_EQ(raised_code([&] { reader.read_line(); }), 57);
  reader.close();
}

// With every descriptor in use: 53 on input, 67 on output.
TEST_F(TextFileErrorsTest, NoFreeDescriptorRaises53OnInputAnd67OnOutput) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own to look at memory;
  // with none left it reports faults that are not there.
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  std::string report = run_in_child([&]() -> std::string {
    int lowest_free = ::dup(0);
    if (lowest_free < 0) return "dup failed";
    ::close(lowest_free);
    rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return "setrlimit refused";
    return "input " + std::to_string(open_code(Direction::input, dir_ / "file")) + ", output " +
           std::to_string(open_code(Direction::output, dir_ / "file")) + ", new output " +
           std::to_string(open_code(Direction::output, dir_ / "new"));
  });
  EXPECT_EQ(report, "input 53, output 67, new output 67");
  EXPECT_EQ(testsupport::read_file(dir_ / "file"), "x\r\n");
}

// A read-only file refuses output and a file without read permission refuses
// input; root may do both, so root asks as the user nobody.
TEST_F(TextFileErrorsTest, FilesWithoutPermissionRaise75) {
  testsupport::write_file(dir_ / "read-only", "kept\r\n");
  testsupport::write_file(dir_ / "unreadable", "hidden\r\n");
  ASSERT_EQ(::chmod((dir_ / "read-only").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir_ / "unreadable").c_str(), 0200), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  auto attempt = [&]() -> std::string {
    return "output " + std::to_string(open_code(Direction::output, dir_ / "read-only")) + ", input " +
           std::to_string(open_code(Direction::input, dir_ / "unreadable"));
  };
  std::string report;
  if (::geteuid() != 0) {
    report = attempt();
  } else {
    report = run_in_child([&]() -> std::string {
      const uid_t nobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0 || ::geteuid() != nobody)
        return "skip: cannot become the user nobody (uid 65534)";
      return attempt();
    });
    if (report.starts_with("skip: ")) GTEST_SKIP() << report.substr(6);
  }
  EXPECT_EQ(report, "output 75, input 75");
  EXPECT_EQ(testsupport::read_file(dir_ / "read-only"), "kept\r\n");
}

// For the refusals that need a file system of their own: a child process
// with a private mount namespace mounts a tmpfs, so nothing outside sees it.
std::string in_own_tmpfs(const std::string& mount_point, const char* options,
                         const std::function<std::string(const std::string&)>& body) {
  if (::geteuid() != 0) return "skip: needs root to mount a tmpfs in a private mount namespace";
  return run_in_child([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return "skip: unshare(CLONE_NEWNS) refused: " + std::string(std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "skip: cannot make / private: " + std::string(std::strerror(errno));
    if (::mount("sagelet-test", mount_point.c_str(), "tmpfs", 0, options) != 0)
      return "skip: cannot mount a tmpfs (" + std::string(options) + "): " + std::strerror(errno);
    return body(mount_point);
  });
}

#define SKIP_WHEN_REFUSED(report) \
  if ((report).starts_with("skip: ")) GTEST_SKIP() << (report).substr(6)

// The directory has no room for a new entry: a tmpfs of two inodes, one
// for its root and one for the file already in it.
TEST_F(TextFileErrorsTest, NoRoomForANewFileRaises67) {
  std::string report = in_own_tmpfs(dir_ / "dir", "nr_inodes=2", [](const std::string& root) -> std::string {
    testsupport::write_file(root + "/one", "one\r\n");
    int new_file = open_code(Direction::output, root + "/two");
    int existing_file = open_code(Direction::output, root + "/one");
    return "new " + std::to_string(new_file) + ", existing " + std::to_string(existing_file) + ", holds " +
           std::to_string(testsupport::read_file(root + "/one").value_or("").size());
  });
  SKIP_WHEN_REFUSED(report);
  EXPECT_EQ(report, "new 67, existing 0, holds 0");
}

TEST_F(TextFileErrorsTest, ReadOnlyFileSystemRaises70) {
  std::string report = in_own_tmpfs(dir_ / "dir", "size=64k", [](const std::string& root) -> std::string {
    testsupport::write_file(root + "/stored", "stored\r\n");
    if (::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return "skip: cannot remount the tmpfs read-only: " + std::string(std::strerror(errno));
    // Written to first: once read, a file is refused as output for that.
    std::string report = "new " + std::to_string(open_code(Direction::output, root + "/new")) + ", existing " +
                         std::to_string(open_code(Direction::output, root + "/stored"));
    TextReader reader = TextReader::open_for_input(root + "/stored");
    std::string line = reader.read_line();
    reader.close();
    return report + ", read " + line;
  });
  SKIP_WHEN_REFUSED(report);
  EXPECT_EQ(report, "new 70, existing 70, read stored");
}

// A tmpfs of one page fills up while the file is written: 61, and the new
// file is given up: nothing is left on the full disk.
TEST_F(TextFileErrorsTest, DiskFullRaises61AndLeavesNothingBehind) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::string size_option = "size=" + std::to_string(page);
  std::string report = in_own_tmpfs(dir_ / "dir", size_option.c_str(), [page](const std::string& root) -> std::string {
    std::string path = root + "/screen.txt";
    std::string written;
    int descriptors = testsupport::open_descriptor_count();
    TextWriter writer = TextWriter::open_for_output(path);
    int code = 0;
    while (code == 0 && written.size() < 2 * page) {
      std::string piece = std::to_string(written.size()) + " bytes so far\r\n";
      piece.resize(100, '.');
      written += piece;
      code = raised_code([&] { writer.write_text(piece); });
    }
    bool closed = testsupport::open_descriptor_count() == descriptors;
    bool empty = std::filesystem::is_empty(root);
    return "raised " + std::to_string(code) + " after " + std::to_string(written.size()) + " bytes, " +
           (empty ? "nothing left" : "a file left") + (closed ? ", closed" : ", left open");
  });
  SKIP_WHEN_REFUSED(report);
  // The block after the page, complete at page + 512 bytes, finds no room:
  // with 4,096-byte pages the ninth, within the 47th piece of 100 bytes.
  std::size_t failing_piece_end = (page + 512 + 99) / 100 * 100;
  EXPECT_EQ(report, "raised 61 after " + std::to_string(failing_piece_end) + " bytes, nothing left, closed");
}

}  // namespace
