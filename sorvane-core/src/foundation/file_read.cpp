/*
 * Reads a whole file into a string through one loop, read_whole, which both public functions call
 * with different open flags and limits. A missing file comes back as nullopt, while other failures
 * throw. With a limit set, the open descriptor is first checked for type and size, and the limit
 * is tested again as bytes arrive.
 */
#include "foundation/file_read.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "foundation/error.hpp"

namespace sorvane {

namespace {

// Stands for no limit: read_whole then skips the type and size checks, and a folder is refused
// only when read fails on it.
constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

std::string too_large(size_t max_bytes) {
  return fmt::format("it is larger than {} MB", max_bytes >> 20);
}

std::optional<std::string> read_whole(const std::filesystem::path& path, int flags,
                                      size_t max_bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    // A link at the name, refused by O_NOFOLLOW.
    if (errno == ELOOP && (flags & O_NOFOLLOW)) throw Error("it is not a regular file");
    throw Error::from_errno(errno);
  }
  // A descriptor opened only for reading has nothing to lose at close.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (max_bytes != kUnlimited) {
    // Asked of the descriptor, not the path, so the answer is about the very file that will be
    // read even if the name is replaced meanwhile.
    struct stat st{};
    if (::fstat(fd, &st) != 0) throw Error::from_errno(errno);
    if (!S_ISREG(st.st_mode)) throw Error("it is not a regular file");
    if (static_cast<uint64_t>(st.st_size) > max_bytes) throw Error(too_large(max_bytes));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error::from_errno(errno);
    if (n == 0) break;
    // Checked as it grows too: the file may be growing while it is read.
    if (bytes.size() + static_cast<size_t>(n) > max_bytes) throw Error(too_large(max_bytes));
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

std::optional<std::string> read_file_if_exists(const std::filesystem::path& path) {
  return read_whole(path, 0, kUnlimited);
}

std::optional<std::string> read_kept_file_if_exists(const std::filesystem::path& path,
                                                    size_t max_bytes) {
  return read_whole(path, O_NOFOLLOW | O_NONBLOCK, max_bytes);
}

}  // namespace sorvane
