// FIFOs that stand in a board for a file, so that a test can hold a
// program in the middle of reading or writing it. POSIX: fifo_posix.cpp.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

using namespace std::chrono_literals;

// The test's end of a FIFO that stands in a board for a file, so that a
// program can be held in the middle of reading or writing it.
class FifoEnd {
 public:
  // The reading end, open at once: the program's open for writing goes
  // through and its writes wait only while the FIFO is full.
  static FifoEnd reader(const std::filesystem::path& fifo);
  // The writing end: waits until the program has opened its reading end.
  static FifoEnd writer(const std::filesystem::path& fifo);
  FifoEnd(FifoEnd&& other) noexcept;
  ~FifoEnd();
  FifoEnd& operator=(FifoEnd&&) = delete;

  bool opened() const { return fd_ >= 0; }
  // Reading end: fills the FIFO to the brim, so that the program's first
  // write waits until the test reads.
  void fill();
  // Reading end: everything the program writes after the filling, up to
  // the program's close.
  std::string read_to_end(std::chrono::milliseconds deadline = 20s);
  // Writing end.
  void write(std::string_view bytes) const;
  void close();

 private:
  explicit FifoEnd(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::size_t filled_ = 0;
};

// Some other process waits in a read or a write on the FIFO.
bool blocked_on_fifo(const std::filesystem::path& fifo);

}  // namespace testsupport
