#include "foundation/fd_write.hpp"

#include <unistd.h>

#include <cerrno>

#include "foundation/disk_faults.hpp"
#include "foundation/error.hpp"
#include "foundation/text.hpp"

namespace sorvane {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing would take nothing again: give up rather than spin.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

void write_all_or_throw(int fd, std::string_view bytes, const std::filesystem::path& path) {
  int err = disk_faults::injected(disk_faults::Call::Write, fd);
  if (err == 0) err = write_all(fd, bytes);
  if (err != 0) throw Error::from_errno(err, "can't write " + path_text(path));
}

}  // namespace sorvane
