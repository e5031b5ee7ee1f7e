/*
 * Reads a file to its end through one descriptor, closed on each way out; only ENOENT at opening
 * counts as absence.
 */
#include "foundation/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/error.hpp"

namespace sorvane {

std::optional<std::string> read_file_if_exists(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Error::from_errno(errno);
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A folder opens read-only without complaint; its first read fails with EISDIR and lands here.
    // close() may change errno, so it is saved first.
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw Error::from_errno(err);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  // A descriptor opened only for reading has nothing to lose at close.
  ::close(fd);
  return bytes;
}

}  // namespace sorvane
