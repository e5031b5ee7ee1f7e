#include "foundation/run_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/error.hpp"
#include "foundation/guard.hpp"
#include "foundation/text.hpp"

namespace sorvane {

int lock_now(int fd, int how) {
  int rc;
  do {
    rc = ::flock(fd, how);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

namespace {

// Opens the lock file and locks it; without a `busy_message` it waits for the lock, after
// telling `waiting` when it must.
int lock_file_fd(const Guard& guard, const fs::path& lock_file, const std::string* busy_message,
                 const std::function<void()>& waiting = {}) {
  const std::string cant = "Can't lock " + path_text(lock_file);
  try {
    guard.check_write(lock_file);
    if (lock_file.has_parent_path()) guard.ensure_dir(lock_file.parent_path());
  } catch (Error& e) {
    e.context(cant);
    throw;
  }
  int fd;
  // Close-on-exec matters here: a program we start must not inherit the lock and hold
  // it after we are gone.
  do {
    fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw Error::from_errno(errno).context(cant);
  int rc = lock_now(fd, LOCK_EX | LOCK_NB);
  if (rc != 0 && errno == EWOULDBLOCK && !busy_message) {
    if (waiting) waiting();
    rc = lock_now(fd, LOCK_EX);
  }
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK && busy_message) throw Error(*busy_message);
    throw Error::from_errno(err).context(cant);
  }
  return fd;
}

}  // namespace

RunLock RunLock::take(const Guard& guard, const fs::path& lock_file,
                      const std::string& busy_message) {
  return RunLock(lock_file_fd(guard, lock_file, &busy_message));
}

RunLock RunLock::wait(const Guard& guard, const fs::path& lock_file,
                      const std::function<void()>& waiting) {
  return RunLock(lock_file_fd(guard, lock_file, nullptr, waiting));
}

RunLock::RunLock(RunLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

RunLock::~RunLock() {
  // Closing the only descriptor of the open file releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace sorvane
