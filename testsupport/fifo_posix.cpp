/*
 * Stops a program in the middle of reading or writing a file by putting a FIFO in the file's
 * place. To hold a writer, the test opens the reading end, fills it before the program writes,
 * waits for blocked_on_fifo, then drains it with read_to_end. To hold a reader, it opens the
 * writing end and delays its bytes. The count of filling bytes stays with the descriptor, so that
 * they can be cut off what is read.
 */
#include "testsupport/fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "testsupport/board.h"
#include "testsupport/test_files.h"
#include "testsupport/tmux_terminal.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

void Board::make_fifo(std::string_view name) const {
  remove(name);
  if (::mkfifo((dir_ / name).c_str(), 0644) != 0) fail("mkfifo");
}

FifoEnd FifoEnd::reader(const fs::path& fifo) {
  // O_NONBLOCK lets this open return before there is a writer; a plain one would wait for the
  // program.
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + fifo.string());
  return FifoEnd(fd);
}

FifoEnd FifoEnd::writer(const fs::path& fifo) {
  int fd = -1;
  // Without a reader the open fails at once (ENXIO); it is tried again.
  Terminal::wait_until([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
  // If the wait ends without a reader, fd is still -1 and nothing is raised; opened() tells.
  return FifoEnd(fd);
}

// The -1 keeps the moved-from end's destructor from closing the descriptor now held here.
FifoEnd::FifoEnd(FifoEnd&& other) noexcept : fd_(other.fd_), filled_(other.filled_) { other.fd_ = -1; }

FifoEnd::~FifoEnd() { close(); }

void FifoEnd::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void FifoEnd::fill() {
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  // Opening the /proc entry gives a second, writing end of the same FIFO. With O_NONBLOCK a full
  // FIFO ends the loop below instead of hanging the test.
  int filler = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (filler < 0) fail("cannot open the FIFO for filling");
  const char block[4096] = {};
  // On Linux a block of 4096 goes in whole or not at all, so single bytes then take up any room
  // left. A FIFO of the default 65536 bytes takes 16 blocks.
  for (std::size_t size : {sizeof block, std::size_t{1}}) {
    for (;;) {
      ssize_t count = ::write(filler, block, size);
      if (count <= 0) break;
      filled_ += static_cast<std::size_t>(count);
    }
  }
  ::close(filler);
}

std::string FifoEnd::read_to_end(std::chrono::milliseconds deadline) {
  std::string bytes;
  auto until = std::chrono::steady_clock::now() + deadline;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < until) {
    // An emptied FIFO also gives 0 when no writer has opened it yet, so the program must have it
    // open before this is called.
    ssize_t count = ::read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0) {
      break;  // the program has closed its end
    } else if (errno == EAGAIN) {
      pollfd entry{fd_, POLLIN, 0};
      ::poll(&entry, 1, 10);
    } else if (errno != EINTR) {
      break;
    }
  }
  // The filling came first: with 65536 filled and 67536 read, the last 2000 bytes are the
  // program's. A passed deadline also ends here, with what has come so far.
  return bytes.size() > filled_ ? bytes.substr(filled_) : std::string();
}

void FifoEnd::write(std::string_view bytes) const {
  std::size_t done = 0;
  auto until = std::chrono::steady_clock::now() + 20s;
  while (done < bytes.size() && std::chrono::steady_clock::now() < until) {
    ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (count > 0) {
      // A write may take only part, and the next round goes on from there. After 20 seconds the
      // rest is left unwritten without an error.
      done += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EAGAIN) {
      // Full: until the program has read enough for more to go in.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      // Rounding up keeps a last fraction of a millisecond from becoming 0 and spinning; a
      // negative timeout would make poll wait without end.
      pollfd room{fd_, POLLOUT, 0};
      ::poll(&room, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    } else if (count < 0 && errno != EINTR) {
      fail("cannot write to the FIFO");
    }
  }
}

bool blocked_on_fifo(const fs::path& fifo) {
  std::error_code error;
  // The links under /proc hold resolved paths, so the FIFO's path is resolved before comparing.
  fs::path target = fs::weakly_canonical(fifo, error);
  std::string self = std::to_string(::getpid());
  // Stepped with error codes: a process may end, and its directory go,
  // midway through the scan.
  fs::directory_iterator processes("/proc", error), end;
  for (; !error && processes != end; processes.increment(error)) {
    const fs::path& process = processes->path();
    std::string pid = process.filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    // Separate from the outer code, so that a process that has ended or may not be inspected stops
    // only its own scan.
    std::error_code gone;
    for (fs::directory_iterator fds(process / "fd", gone); !gone && fds != end; fds.increment(gone)) {
      const fs::directory_entry& fd = *fds;
      std::error_code link_error;
      if (fs::read_symlink(fd.path(), link_error) != target) continue;
      // "0 0x3 ..." while it waits in read(3), "1 0x3 ..." in write(3).
      std::istringstream call(read_file(process / "syscall").value_or(""));
      std::string number, handle;
      call >> number >> handle;
      std::ostringstream wanted;
      // The call's argument is shown in hexadecimal: descriptor 12 must match 0xc. The numbers 0
      // and 1 are those of x86-64.
      wanted << "0x" << std::hex << std::stoi(fd.path().filename().string());
      if ((number == "0" || number == "1") && handle == wanted.str()) return true;
    }
  }
  // This is a single look at one moment, so a caller that expects the program to get stuck repeats
  // it, as break_while_blocked does.
  return false;
}

}  // namespace testsupport
