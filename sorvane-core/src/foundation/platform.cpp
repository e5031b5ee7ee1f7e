/*
 * Wraps system calls whose name or behaviour differs between macOS and Linux, choosing the branch
 * at compile time. The functions share no state and can be called in any order. Those that report
 * failure as a number read errno straight after the failing call.
 */
#include "foundation/platform.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include "foundation/disk_faults.hpp"

namespace sorvane::platform {

int full_fsync(int fd) {
  // A nonzero injected error is returned in place of the flush, so nothing is flushed in that
  // case.
  if (int err = disk_faults::injected(disk_faults::Call::Flush, fd)) return err;
#ifdef __APPLE__
  // The loop ends on success as well as on a refusal, so fsync below runs either way.
  while (fcntl(fd, F_FULLFSYNC) == -1) {
    if (errno == EINTR) continue;
    // Some file systems (network, FAT) refuse F_FULLFSYNC; a plain fsync is the best left.
    if (errno == ENOTSUP || errno == EINVAL) break;
    return errno;
  }
#endif
  while (fsync(fd) == -1) {
    if (errno == EINTR) continue;
    return errno;
  }
  return 0;
}

std::optional<std::filesystem::path> executable_path() {
#ifdef __APPLE__
  uint32_t size = 0;
  // With a size of 0 the call only stores the length it needs, terminating NUL included.
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::nullopt;
  buf.resize(std::strlen(buf.c_str()));
  return std::filesystem::path(buf);
#else
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink cuts a long target silently, so a completely filled buffer counts as truncated.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return std::nullopt;
  return std::filesystem::path(std::string(buf, static_cast<size_t>(n)));
#endif
}

int drop_cached_pages(int fd) {
#ifdef __APPLE__
  (void)fd;
  return 0;
#else
  // A length of 0 means up to the end of the file; the error comes back as the result, not through
  // errno.
  return posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#endif
}

int rename_exclusive_at(int from_dir, const char* from, int to_dir, const char* to) {
#ifdef __APPLE__
  if (renameatx_np(from_dir, from, to_dir, to, RENAME_EXCL) == 0) return 0;
#else
  // The kernel checks and renames in one step, so no other process can take the name in between.
  if (renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
#endif
  return errno;
}

void disable_cache(int fd) {
#ifdef __APPLE__
  fcntl(fd, F_NOCACHE, 1);
#else
  (void)fd;
#endif
}

struct timespec modification_time(const struct stat& st) {
#ifdef __APPLE__
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

struct timespec change_time(const struct stat& st) {
#ifdef __APPLE__
  return st.st_ctimespec;
#else
  return st.st_ctim;
#endif
}

void start_writeback(int fd, long long offset, long long length) {
#ifdef __APPLE__
  (void)fd;
  (void)offset;
  (void)length;
#else
  sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#endif
}

int open_pipe_cloexec(int fds[2]) {
#ifdef __linux__
  if (pipe2(fds, O_CLOEXEC) == 0) return 0;
  return errno;
#else
  // Without pipe2 the flag is set in a second step; the helper starts no program from
  // another thread, so no child can be spawned in between.
  if (pipe(fds) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    if (fcntl(fds[i], F_SETFD, FD_CLOEXEC) == -1) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      close(fds[0]);
      close(fds[1]);
      fds[0] = fds[1] = -1;
      return err;
    }
  }
  return 0;
#endif
}

}  // namespace sorvane::platform
