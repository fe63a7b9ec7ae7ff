#include "platform/files.h"
#include "platform/in_place.h"
#include "platform/replacement_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/program_format.h"
#include "platform/signals_held_posix.h"

namespace platform {
namespace {

// Linux's own limits: NAME_MAX for one name, PATH_MAX (with its NUL) for all.
constexpr std::size_t max_name_length = NAME_MAX;
constexpr std::size_t max_path_length = PATH_MAX - 1;

enum class Purpose { input, output };

std::string parent_directory(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ENOENT means a missing file only when the directory that should hold it
// is there; otherwise the path itself is broken.
bool parent_directory_exists(const std::string& path) {
  struct stat info;
  return ::stat(parent_directory(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Refusals and device failures that mean the same at every step.
constexpr ErrorMapping<int> refusals[] = {
    {EACCES, ErrorCode::path_file_access_error}, {EPERM, ErrorCode::path_file_access_error},
    {EISDIR, ErrorCode::path_file_access_error}, {EROFS, ErrorCode::permission_denied},
    {ETXTBSY, ErrorCode::permission_denied},     {EBUSY, ErrorCode::permission_denied},
    {EAGAIN, ErrorCode::permission_denied},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, ErrorCode::permission_denied},
#endif
    {ENXIO, ErrorCode::device_unavailable},      {ENODEV, ErrorCode::device_unavailable},
    {ENOMEM, ErrorCode::out_of_memory},          {EIO, ErrorCode::device_io_error},
};

// none for a reason the table does not hold, which each step maps on its
// own.
ErrorCode refusal_error(int error) { return mapped_error(refusals, error); }

ErrorCode open_error(int error, const std::string& path, Purpose purpose) {
  switch (error) {
    case ENOENT:
      return purpose == Purpose::input && parent_directory_exists(path) ? ErrorCode::file_not_found
                                                                        : ErrorCode::path_not_found;
    case ENOTDIR:
      return ErrorCode::path_not_found;
    case EMFILE:
    case ENFILE:
      return purpose == Purpose::input ? ErrorCode::file_not_found : ErrorCode::too_many_files;
    case ENOSPC:
    case EDQUOT:
      return purpose == Purpose::input ? ErrorCode::device_io_error : ErrorCode::too_many_files;
    case ENAMETOOLONG:
      return ErrorCode::bad_file_name;
    default:
      break;
  }
  if (ErrorCode refusal = refusal_error(error); refusal != ErrorCode::none) return refusal;
  // The catch-alls of an open: a symlink loop (ELOOP) and the rest.
  return purpose == Purpose::input ? ErrorCode::file_not_found : ErrorCode::too_many_files;
}

ErrorCode transfer_error(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::disk_full;
    case EBADF:
      return ErrorCode::path_file_access_error;
    default:
      break;
  }
  ErrorCode refusal = refusal_error(error);
  return refusal != ErrorCode::none ? refusal : ErrorCode::device_io_error;
}

OpenResult open_checked(const std::string& name, int flags, Purpose purpose) {
  int handle;
  do {
    handle = ::open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) return {-1, open_error(errno, name, purpose)};
  return {handle, ErrorCode::none};
}

OpenResult open_path(std::string_view path, int flags, Purpose purpose) {
  if (ErrorCode error = check_path(path); error != ErrorCode::none) return {-1, error};
  return open_checked(std::string(path), flags, purpose);
}

}  // namespace

ErrorCode check_path(std::string_view path) {
  if (path.empty()) return ErrorCode::bad_file_name_or_number;
  if (path.size() > max_path_length) return ErrorCode::bad_file_name;
  std::size_t name_length = 0;
  for (unsigned char byte : path) {
    if (byte < 0x20 || byte == '*' || byte == '?') return ErrorCode::bad_file_name;
    name_length = byte == '/' ? 0 : name_length + 1;
    if (name_length > max_name_length) return ErrorCode::bad_file_name;
  }
  return ErrorCode::none;
}

OpenResult open_for_reading(std::string_view path) {
  OpenResult result = open_path(path, O_RDONLY, Purpose::input);
  if (result.error != ErrorCode::none) return result;
  // Linux opens a directory for reading; the layer refuses it as access.
  struct stat info;
  if (::fstat(result.handle, &info) != 0) return result;
  if (S_ISDIR(info.st_mode)) {
    ::close(result.handle);
    return {-1, ErrorCode::path_file_access_error};
  }
  result.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
  return result;
}

namespace {

// A file written beside the path it is to replace (the guarantees at the top
// of files.h). The program keeps one file open at a time; a few slots leave
// room for the layer's own tests. Where the file system takes it, the new
// file has no name until it is complete (O_TMPFILE), so that a run killed
// by SIGKILL leaves nothing; its name, once it has one, stands in a fixed
// buffer, so that a signal handler can remove it with nothing but unlink().
struct Replacement {
  volatile std::sig_atomic_t active = 0;
  volatile std::sig_atomic_t named = 0;
  bool target_was_missing = false;
  int handle = -1;
  char new_file[PATH_MAX] = {};
  char target[PATH_MAX] = {};
};
Replacement replacements[4];
bool unnamed_files = true;

// Every signal, held back while a replacement is made or given up, so that
// a handler never sees one half done.
sigset_t every_signal() {
  sigset_t all;
  sigfillset(&all);
  return all;
}

Replacement* replacement_of(int handle) {
  for (Replacement& slot : replacements) {
    if (slot.active && slot.handle == handle) return &slot;
  }
  return nullptr;
}

void give_up(Replacement& slot) {
  SignalsHeld held(every_signal());
  if (slot.named) ::unlink(slot.new_file);
  slot.active = 0;
  slot.named = 0;
}

// 0, or the reason not every byte was written at the offset.
int write_all_at(int handle, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    ssize_t count = ::pwrite(handle, bytes.data(), bytes.size(), at);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return count < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(count));
    at += count;
  }
  return 0;
}

// Makes sure the file has room for size bytes without touching what it
// holds: a file size limit that size passes (which would cut a write
// short), then the room reserved; where the file system reserves none, the
// part past the old end is written first, and taken back on a failure.
// 0 or the reason.
int make_room(int handle, std::string_view bytes, off_t old_size) {
  auto size = static_cast<off_t>(bytes.size());
  if (size <= old_size) return 0;
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > limit.rlim_cur)
    return EFBIG;
  int result;
  do {
    result = ::fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, size);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  int error = errno;
  if (error == EOPNOTSUPP || error == ENOSYS || error == EINVAL)
    error = write_all_at(handle, bytes.substr(static_cast<std::size_t>(old_size)), old_size);
  // Whatever was reserved or written past the old end is given back.
  if (error != 0) {
    [[maybe_unused]] int ignored = ::ftruncate(handle, old_size);
  }
  return error;
}

// Puts the bytes into the open file in place of what it held: the room
// first, then every byte over the old ones and the file cut to their
// length, with every signal held so that no handler ends the run half way.
// 0 or the reason; until the room is there the old bytes stay whole.
int put_in_place(int handle, std::string_view bytes) {
  struct stat info;
  if (::fstat(handle, &info) != 0) return errno;
  if (int error = make_room(handle, bytes, info.st_size); error != 0) return error;
  SignalsHeld held(every_signal());
  if (int error = write_all_at(handle, bytes, 0); error != 0) return error;
  if (info.st_size > static_cast<off_t>(bytes.size()) && ::ftruncate(handle, static_cast<off_t>(bytes.size())) != 0)
    return errno;
  return 0;
}

// The file a screen is to be written at, as one statx per link on the way
// tells it.
struct Target {
  std::string path;  // with every link at its end followed
  bool exists = false;
  int error = 0;  // why it does not, when it does not
  struct stat facts {};
  bool mount_known = false;  // the kernel marks a mount's root (5.8 on)
  bool mount_root = false;
};

// The path a link leads to, taken from the link's directory where relative;
// false when it cannot be read (the open tells what is wrong).
bool read_link(std::string& path) {
  char target[PATH_MAX];
  ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  std::string next(target, static_cast<std::size_t>(length));
  std::string::size_type slash = path.find_last_of('/');
  if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
  path = next;
  return true;
}

// find_target where the kernel has no statx: lstat, and no mount is known.
bool follow_with_lstat(Target& target, int hops) {
  for (; hops < max_link_hops; ++hops) {
    if (::lstat(target.path.c_str(), &target.facts) != 0) {
      target.error = errno;
      return true;
    }
    if (!S_ISLNK(target.facts.st_mode)) {
      target.exists = true;
      return true;
    }
    if (!read_link(target.path)) return true;
  }
  return false;
}

// The path the screen is really written at: a symbolic link there, even one
// that points at nothing yet, is followed, so that the link stays a link.
// False for a loop of links.
bool find_target(Target& target) {
  for (int hops = 0; hops < max_link_hops; ++hops) {
    struct statx facts;
    if (::statx(AT_FDCWD, target.path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS,
                &facts) != 0) {
      // A kernel before 4.11 has no statx, and a sandbox may refuse it.
      if (errno == ENOSYS || errno == EPERM) return follow_with_lstat(target, hops);
      target.error = errno;
      return true;
    }
    if (!S_ISLNK(facts.stx_mode)) {
      target.exists = true;
      target.facts.st_dev = makedev(facts.stx_dev_major, facts.stx_dev_minor);
      target.facts.st_ino = facts.stx_ino;
      target.facts.st_mode = facts.stx_mode;
      target.facts.st_nlink = facts.stx_nlink;
      target.facts.st_uid = facts.stx_uid;
      target.facts.st_gid = facts.stx_gid;
      target.facts.st_mtime = facts.stx_mtime.tv_sec;
      target.mount_known = (facts.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
      target.mount_root = (facts.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
      return true;
    }
    if (!read_link(target.path)) return true;
  }
  return false;
}

// A rename over the old file needs a path no file is mounted at (a file
// bind mount, as a container's file volume or systemd makes one, refuses
// it: EBUSY) and, in a directory with the sticky bit, the old file's owner
// or the directory's (or root). A kernel too old to mark a mount's root
// leaves the device, which tells a file from another file system than its
// directory's. The directory is asked only where that is needed.
bool may_replace(const Target& target) {
  uid_t me = ::geteuid();
  if (target.mount_known && target.mount_root) return false;
  if (target.mount_known && (me == 0 || me == target.facts.st_uid)) return true;
  struct stat directory;
  if (::stat(parent_directory(target.path).c_str(), &directory) != 0) return false;
  if (!target.mount_known && target.facts.st_dev != directory.st_dev) return false;
  if (!(directory.st_mode & S_ISVTX)) return true;
  return me == 0 || me == target.facts.st_uid || me == directory.st_uid;
}

// Six characters for a new file's name; O_EXCL (or linkat's refusal of a
// name taken) makes it safe, these only make a clash unlikely.
void append_suffix(std::string& name, unsigned attempt) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The clock, and where this process's stack lies (each process has its
  // own place).
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                            (static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&now)) << 20) ^
                            (attempt * 0x9E3779B97F4A7C15ull);
  for (int i = 0; i < 6; ++i) {
    name += letters[seed % 62];
    seed /= 62;
  }
}

// The old file's owner and group, as far as we may set them: 0, or the
// error of setting both.
int keep_owner(int handle, const struct stat& old) {
  if (::fchown(handle, old.st_uid, old.st_gid) == 0) return 0;
  int error = errno;
  [[maybe_unused]] int ignored = ::fchown(handle, static_cast<uid_t>(-1), old.st_gid);
  return error;
}

// The directory and the name of a new file's ".NAME.XXXXXX" beside target:
// '.', the name, '.' and six characters must still be one name.
struct BesideNames {
  std::string directory;  // with its '/', or ""
  std::string name;
};
BesideNames beside_names(const std::string& target) {
  std::string::size_type slash = target.find_last_of('/');
  BesideNames names{slash == std::string::npos ? "" : target.substr(0, slash + 1),
                    slash == std::string::npos ? target : target.substr(slash + 1)};
  if (names.name.size() > max_name_length - 8) names.name.resize(max_name_length - 8);
  return names;
}

// Where a new file must have a name from the start, a run killed while
// writing leaves it behind: each run clears those of its own target that
// are ours and an hour old, which no run still writes.
void clear_leftovers(const BesideNames& names) {
  DIR* directory = ::opendir(names.directory.empty() ? "." : names.directory.c_str());
  if (!directory) return;
  std::string start = "." + names.name + ".";
  time_t hour_ago = ::time(nullptr) - 3600;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strlen(entry->d_name) != start.size() + 6 || std::strncmp(entry->d_name, start.c_str(), start.size()) != 0)
      continue;
    struct stat info;
    if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid() && info.st_mtime < hour_ago) {
      ::unlinkat(::dirfd(directory), entry->d_name, 0);
    }
  }
  ::closedir(directory);
}

// Whether this process can name an unnamed file: linkat finds it through
// /proc/self/fd, which a chroot may lack.
bool may_name_unnamed_files() {
  static const int answer = ::access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  return answer == 1;
}

// Creates the new file for target with the mode given (less the umask),
// registered as its replacement: unnamed where the file system takes it
// (linked in at the target itself where that was missing), else as
// ".NAME.XXXXXX" beside target. -1 with the reason in error when no
// new file can be made there. A run that names its file from the start
// clears its target's leftovers first; so does one with an unnamed file
// when asked to (a run killed between the two steps that put a finished
// file in place leaves it under its hidden name).
int create_beside(const std::string& target, mode_t mode, int& error, bool target_missing,
                  bool clear_even_if_unnamed = false) {
  Replacement* slot = nullptr;
  for (Replacement& candidate : replacements) {
    if (!candidate.active) slot = &candidate;
  }
  error = EMFILE;
  if (!slot) return -1;
  BesideNames names = beside_names(target);
  error = ENAMETOOLONG;
  if (names.directory.size() + names.name.size() + 8 >= sizeof slot->new_file || target.size() >= sizeof slot->target)
    return -1;
  std::memcpy(slot->target, target.c_str(), target.size() + 1);
  if (unnamed_files && may_name_unnamed_files()) {
    int handle = ::open(names.directory.empty() ? "." : names.directory.c_str(),
                        O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
    if (handle >= 0) {
      if (clear_even_if_unnamed) clear_leftovers(names);
      slot->target_was_missing = target_missing;
      slot->handle = handle;
      slot->named = 0;
      slot->active = 1;
      return handle;
    }
  }
  clear_leftovers(names);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string new_file = names.directory + "." + names.name + ".";
    append_suffix(new_file, attempt);
    SignalsHeld held(every_signal());
    int handle = ::open(new_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (handle < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      error = errno;
      return -1;
    }
    std::memcpy(slot->new_file, new_file.c_str(), new_file.size() + 1);
    slot->handle = handle;
    slot->named = 1;
    slot->active = 1;
    return handle;
  }
  error = EEXIST;
  return -1;
}

// Gives a complete unnamed file its hidden name beside the target, for the
// rename. The name is marked before the link is made: a signal handler that
// comes first finds nothing to remove, and one that comes later removes it.
// 0 or the reason.
int name_unnamed(Replacement& slot) {
  char open_file[64];
  std::snprintf(open_file, sizeof open_file, "/proc/self/fd/%d", slot.handle);
  BesideNames names = beside_names(slot.target);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string new_file = names.directory + "." + names.name + ".";
    append_suffix(new_file, attempt);
    slot.named = 0;
    std::memcpy(slot.new_file, new_file.c_str(), new_file.size() + 1);
    slot.named = 1;
    if (::linkat(AT_FDCWD, open_file, AT_FDCWD, slot.new_file, AT_SYMLINK_FOLLOW) == 0) return 0;
    slot.named = 0;
    if (errno != EEXIST && errno != EINTR) return errno;
  }
  return EEXIST;
}

// Puts a complete new file in its target's place: named, closed, renamed
// over the target. 0, or the reason with the new file gone; a refused
// rename leaves it for the caller. No signal need be held: a handler that
// ends the run between the steps removes the hidden name, which the
// rename has taken away already or not.
int finish(Replacement& slot) {
  // Where there was no file at the path, the finished file is linked in
  // there at once: nothing is left between two steps. One that came
  // meanwhile is replaced as ever.
  if (!slot.named && slot.target_was_missing) {
    char open_file[64];
    std::snprintf(open_file, sizeof open_file, "/proc/self/fd/%d", slot.handle);
    if (::linkat(AT_FDCWD, open_file, AT_FDCWD, slot.target, AT_SYMLINK_FOLLOW) == 0) {
      slot.active = 0;
      if (::close(slot.handle) == 0 || errno == EINTR) return 0;
      int error = errno;
      ::unlink(slot.target);
      return error;
    }
  }
  if (!slot.named) {
    if (int error = name_unnamed(slot); error != 0) {
      ::close(slot.handle);
      give_up(slot);
      return error;
    }
  }
  // The descriptor is gone after close() whatever it answers; never retry.
  if (::close(slot.handle) != 0 && errno != EINTR) {
    int error = errno;
    give_up(slot);
    return error;
  }
  if (::rename(slot.new_file, slot.target) != 0) return errno;
  slot.active = 0;
  slot.named = 0;
  return 0;
}

}  // namespace

OpenResult open_for_writing(std::string_view path, Refusal refused) {
  // Past a file size limit (ulimit -f) a write must fail with EFBIG, which
  // the layer reports as a full disk, instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (ErrorCode error = check_path(path); error != ErrorCode::none) return {-1, error};
  const int in_place = O_WRONLY | O_CREAT | O_TRUNC;
  Target target{std::string(path)};
  bool found = find_target(target);
  FileIdentity identity;
  if (target.exists) identity = {static_cast<std::uint64_t>(target.facts.st_dev), target.facts.st_ino, true};
  if (refused && refused(path, identity)) return {-1, ErrorCode::path_file_access_error};
  // The program's own file, and any other program, wherever the pair was
  // started from (a screen is never one the system runs: only then is it
  // asked after).
  if (target.exists && (target.facts.st_mode & 0111) &&
      (identity == identify_running_program() || is_program_file(target.path))) {
    return {-1, ErrorCode::path_file_access_error};
  }
  if (!found) return open_path(path, in_place, Purpose::output);
  if (!target.exists) {
    // Nothing there yet: a new file beside it, or the error of creating one.
    int unused;
    int handle = target.error == ENOENT ? create_beside(target.path, 0666, unused, true) : -1;
    if (handle >= 0) return {handle, ErrorCode::none};
    return open_path(path, in_place, Purpose::output);
  }
  const struct stat& old = target.facts;
  // A device, a FIFO or a directory is written in place (or refused as
  // ever).
  if (!S_ISREG(old.st_mode)) return open_path(path, in_place, Purpose::output);
  // A file that may not be written stays refused, though a rename would go
  // through: a read-only screen is the sysop's way of keeping it.
  OpenResult existing = open_checked(target.path, O_WRONLY, Purpose::output);
  if (existing.error != ErrorCode::none) return existing;
  // A file with other hard links, which must keep sharing it, and one
  // mounted at the path are written in place, whole at close.
  auto gathered = [&existing]() -> OpenResult {
    if (gather_for(existing.handle)) return existing;
    ::close(existing.handle);
    return {-1, open_error(EMFILE, "", Purpose::output)};
  };
  if (old.st_nlink > 1 || !may_replace(target)) return gathered();
  // A new file starts private when it takes an old one's place, then gets
  // the old one's owner and modes as far as allowed.
  // Leftovers are looked for once an hour: by the first run after the
  // hour the old file was written in.
  int unused;
  int handle = create_beside(target.path, 0600, unused, false, old.st_mtime / 3600 != ::time(nullptr) / 3600);
  if (handle >= 0) {
    keep_owner(handle, old);
    ::fchmod(handle, old.st_mode & 07777);
    ::close(existing.handle);
    return {handle, ErrorCode::none};
  }
  // No new file can be made in that directory: in place, whole at close.
  return gathered();
}

ErrorCode probe_for_writing(std::string_view path) {
  if (ErrorCode error = check_path(path); error != ErrorCode::none) return error;
  std::string name(path);
  struct stat info;
  if (::stat(name.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return ErrorCode::path_file_access_error;
    // Neither O_TRUNC nor O_CREAT, and non-blocking for a FIFO: the file is
    // left as it is.
    int handle = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) return open_error(errno, name, Purpose::output);
    ::close(handle);
    return ErrorCode::none;
  }
  if (errno != ENOENT) return open_error(errno, name, Purpose::output);
  // A new file: the directory must be there and take a new entry from us.
  if (!parent_directory_exists(name)) return ErrorCode::path_not_found;
  if (::access(parent_directory(name).c_str(), W_OK | X_OK) != 0) return open_error(errno, name, Purpose::output);
  return ErrorCode::none;
}

namespace {

FileIdentity identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

}  // namespace

FileIdentity identify_file(std::string_view path) {
  struct stat info;
  if (path.empty() || ::stat(std::string(path).c_str(), &info) != 0) return {};
  return identity_of(info);
}

namespace {

// The path with every symbolic link along it followed, as far as there is
// anything to follow: the directory is resolved whole, then a link at the
// last name is followed, and a name with nothing there yet is kept as it is.
// Empty when the directory cannot be resolved.
std::string resolved_path(std::string path) {
  for (int hops = 0; hops < max_link_hops; ++hops) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    if (errno != ENOENT) return {};
    std::string::size_type slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || !::realpath(parent_directory(path).c_str(), resolved)) return {};
    std::string directory = resolved;
    std::string at = (directory == "/" ? "" : directory) + "/" + name;
    char target[PATH_MAX];
    ssize_t length = ::readlink(at.c_str(), target, sizeof target - 1);
    if (length < 0) return errno == ENOENT ? at : std::string();
    std::string link(target, static_cast<std::size_t>(length));
    path = link.starts_with('/') ? link : directory + "/" + link;
  }
  return {};
}

}  // namespace

bool is_program_file(std::string_view path) {
  struct stat info;
  if (path.empty() || ::stat(std::string(path).c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & 0111) && program_format(path).kind != ProgramKind::none;
}

bool same_place(std::string_view first, std::string_view second) {
  if (first.empty() || second.empty()) return false;
  std::string one = resolved_path(std::string(first));
  return !one.empty() && one == resolved_path(std::string(second));
}

// Opened rather than stat()ed: qemu-user hands an open of /proc/self/exe
// the emulated program, a stat the emulator itself.
FileIdentity identify_running_program() {
  static const FileIdentity running = [] {
    int handle = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (handle < 0) return FileIdentity{};
    struct stat info;
    bool known = ::fstat(handle, &info) == 0;
    ::close(handle);
    return known ? identity_of(info) : FileIdentity{};
  }();
  return running;
}

BlockResult read_block(int handle, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t count = ::read(handle, buffer, size);
    if (count >= 0) return {static_cast<std::size_t>(count), ErrorCode::none};
    if (errno != EINTR) return {0, transfer_error(errno)};
  }
}

BlockResult write_block(int handle, const char* buffer, std::size_t size) {
  if (InPlace* slot = in_place_of(handle)) return gather(*slot, buffer, size);
  std::size_t stored = 0;
  while (stored < size) {
    ssize_t count = ::write(handle, buffer + stored, size - stored);
    if (count > 0) {
      stored += static_cast<std::size_t>(count);
    } else if (count == 0) {
      return {stored, ErrorCode::disk_full};  // nothing stored and no reason given: no room
    } else if (errno != EINTR) {
      return {stored, transfer_error(errno)};
    }
  }
  return {stored, ErrorCode::none};
}

namespace {

// Names as mountinfo writes them: a blank, a tab, a line end or a
// backslash as three octal digits after a backslash ("\040").
std::string unescaped(std::string_view field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string name;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
      name += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      name += field[i];
    }
  }
  return name;
}

// Whether the system lists a mount at the path (/proc/self/mountinfo): what
// a kernel that cannot mark a mount's root (before 5.8) still tells. Other
// causes of EBUSY, a network file system's sharing refusal say, are no
// mount, and must keep the old screen whole.
bool listed_as_mount_point(const char* path) {
  char resolved[PATH_MAX];
  if (!::realpath(path, resolved)) return false;
  int handle = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  std::string table = read_to_end(handle);
  ::close(handle);
  // Each line: mount id, parent id, device, root, mount point, ...
  for (std::size_t start = 0; start < table.size();) {
    std::size_t end = table.find('\n', start);
    std::string_view line(table.data() + start, (end == std::string::npos ? table.size() : end) - start);
    start = end == std::string::npos ? table.size() : end + 1;
    std::size_t at = 0;
    for (int field = 0; field < 4 && at != std::string_view::npos; ++field) {
      at = line.find(' ', at);
      if (at != std::string_view::npos) ++at;
    }
    if (at == std::string_view::npos) continue;
    if (unescaped(line.substr(at, line.find(' ', at) - at)) == resolved) return true;
  }
  return false;
}

// A file mounted at the path that the kernel could not tell us of (before
// 5.8, a bind mount from the same file system) refuses the rename: the
// finished file is copied into it in place, as a mount point is written.
ErrorCode copy_into_target(const Replacement& slot) {
  OpenResult from = open_checked(slot.new_file, O_RDONLY, Purpose::input);
  if (from.error != ErrorCode::none) return from.error;
  std::string bytes = read_to_end(from.handle);
  ::close(from.handle);
  OpenResult to = open_checked(slot.target, O_WRONLY, Purpose::output);
  if (to.error != ErrorCode::none) return to.error;
  int error = put_in_place(to.handle, bytes);
  if (::close(to.handle) != 0 && errno != EINTR && error == 0) error = errno;
  return error == 0 ? ErrorCode::none : transfer_error(error);
}

}  // namespace

ErrorCode close_file(int handle) {
  if (InPlace* gathered = in_place_of(handle)) {
    int error = put_in_place(handle, gathered->bytes);
    release(*gathered);
    if (::close(handle) != 0 && errno != EINTR && error == 0) error = errno;
    return error == 0 ? ErrorCode::none : transfer_error(error);
  }
  Replacement* slot = replacement_of(handle);
  if (!slot) {
    // The descriptor is gone after close() whatever it answers; never retry.
    if (::close(handle) != 0 && errno != EINTR) return transfer_error(errno);
    return ErrorCode::none;
  }
  int error = finish(*slot);
  if (error == 0) return ErrorCode::none;
  if (!slot->active) return transfer_error(error);
  SignalsHeld held(every_signal());
  ErrorCode copied =
      error == EBUSY && listed_as_mount_point(slot->target) ? copy_into_target(*slot) : transfer_error(error);
  give_up(*slot);
  return copied;
}

void abandon_file(int handle) {
  if (InPlace* gathered = in_place_of(handle)) release(*gathered);
  Replacement* slot = replacement_of(handle);
  ::close(handle);
  if (slot) give_up(*slot);
}

void remove_unfinished_files() {
  for (Replacement& slot : replacements) {
    if (slot.active && slot.named) ::unlink(slot.new_file);
  }
}

void use_unnamed_files(bool use) { unnamed_files = use; }

std::string read_to_end(int handle) {
  std::string bytes;
  char block[4096];
  for (ssize_t count; (count = ::read(handle, block, sizeof block)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    bytes.append(block, static_cast<std::size_t>(count));
  }
  return bytes;
}

int begin_replacement(const std::string& path, int& error) { return create_beside(path, 0600, error, false); }

int keep_owner_of(int handle, const struct stat& old) { return keep_owner(handle, old); }

int end_replacement(int handle) {
  Replacement& slot = *replacement_of(handle);
  int error = finish(slot);
  if (slot.active) give_up(slot);
  return error;
}

}  // namespace platform
