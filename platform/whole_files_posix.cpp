/*
 * Replaces files whole, writes into existing ones and classifies paths through POSIX calls. Both
 * writers push their bytes through one loop that hands back an errno value instead of raising, so
 * that the handle can be dealt with before the exception leaves. A replacement is begun, given its
 * mode, written, synced and only then ended; an error before the end abandons it.
 */
#include "platform/whole_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"
#include "platform/replacement_posix.h"

namespace platform {

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
  throw std::runtime_error(path + ": " + std::strerror(error));
}

// 0, or the reason not every byte was written.
int write_all(int handle, std::string_view bytes) {
  // A short write goes on from where it stopped: if 4 of 10 bytes are taken, the next call offers
  // 6 from offset 4.
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 sets no errno; returning ENOSPC also keeps the loop from spinning.
    if (count <= 0) return count < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(count);
  }
  return 0;
}

}  // namespace

std::filesystem::path path_of(std::string_view name) { return std::filesystem::path(name); }
std::string name_of(const std::filesystem::path& path) { return path.native(); }

void replace_file(const std::string& path, std::string_view bytes, const std::string& mode_of) {
  int error = 0;
  int handle = begin_replacement(path, error);
  if (handle < 0) fail(path, error);
  error = 0;
  struct stat like;
  if (!mode_of.empty() && ::stat(mode_of.c_str(), &like) == 0) {
    // The file stays its owner's, and its group's where we may set it.
    int not_kept = keep_owner_of(handle, like);
    // Only root must succeed in keeping the owner; for others a refusal is tolerated. The mode
    // comes after the owner because changing owners can clear the set-id bits.
    if (::geteuid() == 0) error = not_kept;
    if (error == 0 && ::fchmod(handle, like.st_mode & 07777) != 0) error = errno;
  } else if (::fchmod(handle, 0644) != 0) {
    error = errno;
  }
  if (error == 0) error = write_all(handle, bytes);
  if (error == 0 && ::fsync(handle) != 0) error = errno;
  if (error != 0) {
    abandon_file(handle);
    fail(path, error);
  }
  error = end_replacement(handle);
  if (error != 0) fail(path, error);
}

void write_in_place(const std::string& path, std::string_view bytes) {
  // Nothing is created or truncated, and opening a FIFO waits for a reader. O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  int handle = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) fail(path, errno);
  int error = write_all(handle, bytes);
  // A failed close counts, but never hides an earlier write error.
  if (::close(handle) != 0 && error == 0) error = errno;
  if (error != 0) fail(path, error);
}

FileFacts file_facts(const std::string& path) {
  FileFacts facts;
  struct stat info;
  // Every stat failure reads as missing, a denied directory included.
  if (::stat(path.c_str(), &info) != 0) return facts;
  struct stat null_device;
  // Compared by device number, so another node or a link to the null device counts too. This must
  // be tested before the general device case below.
  bool is_null = S_ISCHR(info.st_mode) && ::stat("/dev/null", &null_device) == 0 && null_device.st_rdev == info.st_rdev;
  facts.kind = S_ISREG(info.st_mode)                            ? FileKind::regular
               : S_ISDIR(info.st_mode)                          ? FileKind::directory
               : S_ISFIFO(info.st_mode)                         ? FileKind::fifo
               : is_null                                        ? FileKind::null_device
               : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? FileKind::device
               : S_ISSOCK(info.st_mode)                         ? FileKind::socket
                                                                : FileKind::other;
  facts.owner = info.st_uid;
  facts.group = info.st_gid;
  facts.group_may_write = (info.st_mode & S_IWGRP) != 0 && info.st_gid != 0;
  facts.anyone_may_write = (info.st_mode & S_IWOTH) != 0;
  return facts;
}

}  // namespace platform
