#pragma once
// The few calls that differ between macOS and Linux live behind this header only.

#include <filesystem>
#include <ctime>
#include <optional>

struct stat;

namespace sorvane::platform {

// Flushes a file's data to stable storage: F_FULLFSYNC on macOS (retried while
// interrupted), fsync elsewhere. Returns 0 or an errno value. Carries the disk-fault
// seam (disk_faults.hpp).
int full_fsync(int fd);

// The running executable's path as the system reports it (not canonicalised).
std::optional<std::filesystem::path> executable_path();

// Asks the system to drop cached pages of an open file so that the next read comes
// from the medium (after a full flush). Best effort; returns 0 or an errno value.
int drop_cached_pages(int fd);

// Renames `from` (relative to the folder descriptor `from_dir`) to `to` (relative to
// `to_dir`) only when nothing exists under `to` (never replaces). Returns 0, EEXIST when
// the name is taken, or another errno value (ENOTSUP, EINVAL where the file system cannot
// do it).
int rename_exclusive_at(int from_dir, const char* from, int to_dir, const char* to);

// Turns off caching for reads/writes through fd where the system supports it
// (F_NOCACHE on macOS); a no-op elsewhere. Best effort.
void disable_cache(int fd);

// A file's modification time with its nanoseconds (the field is named differently).
struct timespec modification_time(const struct stat& st);
// Its status-change time the same way.
struct timespec change_time(const struct stat& st);

// Asks the system to start writing a range of a file to disk now, without waiting, so a
// later full flush has less left to do. Best effort; a no-op where unsupported.
void start_writeback(int fd, long long offset, long long length);

// A pipe whose two ends are both close-on-exec, so that a child started meanwhile never
// inherits them. Returns 0 or an errno value; on failure no descriptor is left open.
int open_pipe_cloexec(int fds[2]);

}  // namespace sorvane::platform
