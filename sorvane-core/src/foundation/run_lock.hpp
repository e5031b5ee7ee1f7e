#pragma once
// An exclusive lock that keeps a second run of a command away from the same ledger. The
// lock belongs to an open file, not to the file's existence: the system lets go of it
// when the process ends in any way (a crash, a kill), so no lock is ever left behind, and
// the lock file itself stays where it is between runs.

#include <filesystem>
#include <functional>
#include <string>

namespace sorvane {

namespace fs = std::filesystem;
class Guard;

// flock(2) of `fd` with `how`, retried when a signal interrupts it: 0, or -1 with errno.
int lock_now(int fd, int how);

class RunLock {
 public:
  // Asks the guard, makes the parent folder when missing, opens `lock_file` (created
  // empty; a link there is refused, never followed) and takes the lock without waiting.
  // Throws Error(busy_message) when another process holds it, and Error
  // "Can't lock {path}" with the system's reason behind it when it cannot be taken at
  // all; nothing else is written either way.
  static RunLock take(const Guard& guard, const fs::path& lock_file,
                      const std::string& busy_message);

  // The same, waiting while another process holds it (for runs that may go side by side
  // but must not write the same record at once). When the lock is held, `waiting` is
  // called once before the wait begins, so the user learns why nothing moves. The wait
  // ends when the holder lets go, or with the process when a stop signal ends it. Throws
  // "Can't lock {path}" as take does.
  static RunLock wait(const Guard& guard, const fs::path& lock_file,
                      const std::function<void()>& waiting = {});

  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) = delete;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  // Lets go of the lock.
  ~RunLock();

 private:
  explicit RunLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace sorvane
