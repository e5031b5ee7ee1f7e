#include "foundation/staging.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "foundation/clock.hpp"
#include "foundation/copy_seam.hpp"
#include "foundation/disk_faults.hpp"
#include "foundation/fd_write.hpp"
#include "foundation/file_digest.hpp"
#include "foundation/folder_listing.hpp"
#include "foundation/guard.hpp"
#include "foundation/platform.hpp"
#include "foundation/run_lock.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// Something exists under the name: a dangling link counts, or a move would loop on a
// name that looks free but can never be linked to.
bool name_exists(const fs::path& path) {
  // Any lstat failure counts as free, not just a missing name. That is enough for a first look,
  // since the naming step can't replace a file anyway.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool name_exists_at(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Keeps the calls that take a folder descriptor inside that folder: "..", "a/b" or an absolute
// path would lead out of it.
bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Each copy of this process takes the next number, so a crowded folder costs no retries.
std::atomic<unsigned long> next_partial{0};

// True while `fd` is still the file under `name` in `dir`.
bool still_named(int dir, const std::string& name, int fd) {
  struct stat named, open;
  return ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Opens a new hidden temporary in `dir` for a copy; returns its descriptor and sets `name`.
// The temporary is locked (on its open file, so a dup of the descriptor keeps the lock
// after the descriptor itself is closed) for as long as the copy lives: a sweep removes
// only temporaries whose lock it can take, those of copies that died.
int create_partial(int dir, const fs::path& destination, std::string& name) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    name = fmt::format(".sorvane-partial-{}-{}", ::getpid(), next_partial++);
    int fd;
    do {
      fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno != EEXIST) throw Error::from_errno(errno, "can't create " + path_text(destination));
      continue;
    }
    // A file system without locks keeps the sweep's age rule. A sweep may have taken the
    // new file between its creation and the lock: then it is no longer ours to write.
    if (lock_now(fd, LOCK_EX) != 0 || still_named(dir, name, fd)) return fd;
    ::close(fd);
  }
  throw Error("no free temporary name in " + path_text(destination.parent_path()));
}

// Gives the flushed temporary its final name without ever replacing one: 0, EEXIST, or
// the error of the hard link.
int name_partial(int dir, const std::string& partial, const std::string& name) {
  // A hard link fails with EEXIST if the name is taken, in one step, so nothing can slip in
  // between a check and the naming.
  int err = ::linkat(dir, partial.c_str(), dir, name.c_str(), 0) == 0 ? 0 : errno;
  if (err == 0) {
    ::unlinkat(dir, partial.c_str(), 0);
  } else if (err != EEXIST) {
    // A file system without hard links (FAT, some network shares) may still rename
    // without replacing.
    int rename_err = platform::rename_exclusive_at(dir, partial.c_str(), dir, name.c_str());
    // Any other rename error is dropped in favour of the link's: if the link gives ENOTSUP and the
    // rename EIO, the caller gets ENOTSUP.
    if (rename_err == 0 || rename_err == EEXIST) err = rename_err;
  }
  return err;
}

// The staging folders this process made and still holds, each by a descriptor that keeps
// an exclusive lock on it: a sweep by any run, this one or another, passes over a folder
// whose lock it cannot take, however old its time, and the system lets go when the
// process ends in any way. A file system without such locks keeps the age rule alone.
std::mutex held_mutex;
std::map<fs::path, int> held_folders;

// Opens the folder at `path` (never a link) and takes its lock without waiting: the
// descriptor, -1 with errno EWOULDBLOCK when another holds it, or -1 for a folder that
// cannot be opened.
int lock_folder(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (lock_now(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    errno = EWOULDBLOCK;
    return -1;
  }
  return fd;
}

void hold_folder(const fs::path& path) {
  const int fd = lock_folder(path);
  if (fd < 0) return;
  std::lock_guard hold(held_mutex);
  held_folders[path] = fd;
}

// Lets go of a folder this process held once it is gone; a folder still there is kept.
void release_folder(const fs::path& path) {
  std::lock_guard hold(held_mutex);
  const auto it = held_folders.find(path);
  if (it == held_folders.end()) return;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return;
  ::close(it->second);
  held_folders.erase(it);
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The caller's checks of a finished copy whose source is open as `in`, opened with the
// status `before`. A source that changed makes the verification's verdict moot: its
// error comes first.
void check_before_naming(const CopyCheck& check, int in, const struct stat& before,
                         const fs::path& source, const std::string& temporary,
                         const CopiedFile& copy) {
  // Asks the open descriptor, not the path, so it judges the very file that was read even if
  // another now has its name.
  auto unchanged = [&] {
    struct stat after;
    if (::fstat(in, &after) != 0) throw Error::from_errno(errno, "can't examine " + path_text(source));
    // The change time is compared as well because a program can write to a file and set its
    // modification time back, but that still moves the change time.
    return after.st_size == before.st_size &&
           same_time(platform::modification_time(after), platform::modification_time(before)) &&
           same_time(platform::change_time(after), platform::change_time(before));
  };
  auto changed = [&] { return Error(path_text(source) + " changed while it was being copied"); };
  try {
    // Runs before the source check so that a change made during the verification is noticed too.
    if (check.verify) check.verify(temporary, copy);
  } catch (const std::exception&) {
    if (check.source_unchanged && !unchanged()) throw changed();
    throw;
  }
  if (check.source_unchanged && !unchanged()) throw changed();
}

// copy_new_at once the guard has allowed `destination`, the folder's path joined with `name`.
CopiedFile copy_checked(const fs::path& source, const OpenFolder& folder, const std::string& name,
                        const fs::path& destination, CopyCache cache, NameFlush flush,
                        const CopyCheck& check = {}) {
  if (!is_plain_file_name(name)) throw GuardError(GuardError::Kind::BadPath, destination);
  copy_seam::before_copy(source);
  Fd in(open_for_reading(source));
  struct stat st;
  if (::fstat(in.get(), &st) != 0) {
    throw Error::from_errno(errno, "can't examine " + path_text(source));
  }
  // Checked before copying so that a taken name costs nothing; the naming below checks
  // again without a gap.
  if (name_exists_at(folder.fd(), name)) {
    throw GuardError(GuardError::Kind::WouldOverwrite, destination);
  }
  std::string partial;
  Fd out(create_partial(folder.fd(), destination, partial));
  // Holds the temporary's lock until it is named or removed, past the close of `out`.
  Fd held(::dup(out.get()));
  if (cache == CopyCache::Bypass) platform::disable_cache(out.get());
  CopiedFile result;
  result.path = destination;
  try {
    HashedChunks chunks(st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0);
    for (;;) {
      char* buffer = chunks.next();
      ssize_t n = ::read(in.get(), buffer, kFileChunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Error::from_errno(errno, "can't read " + path_text(source));
      }
      if (n == 0) break;
      // Hashed while it is written: both only read the buffer.
      chunks.add(static_cast<size_t>(n));
      write_all_or_throw(out.get(), std::string_view(buffer, static_cast<size_t>(n)), destination);
      // Start writing this chunk out now, so the flush below finds little left to do.
      platform::start_writeback(out.get(), static_cast<long long>(result.bytes), n);
      result.bytes += static_cast<uint64_t>(n);
    }
    result.sha256 = chunks.hex();
    // Keeping the time is a courtesy to the catalog's sort order, not worth a failure. Set
    // before the flush, which then writes the file's status once, with its time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, platform::modification_time(st)};
    ::futimens(out.get(), times);
    if (int err = platform::full_fsync(out.get())) {
      throw Error::from_errno(err, "can't flush " + path_text(destination));
    }
    if (cache == CopyCache::Bypass) platform::drop_cached_pages(out.get());
    if (int err = out.close()) {
      throw Error::from_errno(err, "can't close " + path_text(destination));
    }
    check_before_naming(check, in.get(), st, source, partial, result);
    if (int err = name_partial(folder.fd(), partial, name)) {
      if (err == EEXIST) throw GuardError(GuardError::Kind::WouldOverwrite, destination);
      throw Error::from_errno(err, "can't give the copy the name " + path_text(destination));
    }
  } catch (...) {
    ::unlinkat(folder.fd(), partial.c_str(), 0);
    throw;
  }
  // The name must be on disk before a caller relies on it (and removes the source of a move).
  if (flush == NameFlush::Now) platform::full_fsync(folder.fd());
  return result;
}

}  // namespace

fs::path new_staging_folder(const Guard& guard, std::string_view label) {
  const std::string stamp = format_local_now("%Y%m%d-%H%M%S");
  const int pid = ::getpid();
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const fs::path candidate =
        guard.staging_dir() / fmt::format("{}-{}-{}-{}", label, stamp, pid, attempt);
    guard.check_write(candidate);
    if (::mkdir(candidate.c_str(), 0777) == 0) {
      // Its time is new, so no sweep takes it before the lock is on.
      hold_folder(candidate);
      return candidate;
    }
    if (errno != EEXIST) {
      throw Error::from_errno(errno, "can't create staging folder " + path_text(candidate));
    }
  }
  throw Error("could not create a staging folder");
}

std::vector<fs::path> sweep_stale_staging(const Guard& guard, const std::set<fs::path>& keep) {
  return sweep_stale_staging(guard, keep, std::time(nullptr));
}

std::vector<fs::path> sweep_stale_staging(const Guard& guard, const std::set<fs::path>& keep,
                                          std::time_t now) {
  std::vector<fs::path> removed;
  try {
    std::error_code ec;
    fs::directory_iterator it(guard.staging_dir(), ec);
    if (ec) return removed;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path entry = guard.staging_dir() / it->path().filename();
      if (keep.count(entry)) continue;
      struct stat st;
      if (::lstat(entry.c_str(), &st) != 0) continue;
      if (st.st_mtime > now || now - st.st_mtime <= 3600) continue;
      if (!S_ISDIR(st.st_mode)) continue;
      // Held while it is removed, so that nothing could take it up meanwhile.
      const int lock = lock_folder(entry);
      if (lock < 0 && errno == EWOULDBLOCK) continue;  // a live run's, however old
      try {
        remove_staged(guard, entry);
        removed.push_back(entry);
      } catch (const Error&) {
        // Left for a later sweep; a sweep must never stop the command that asked for it.
      }
      if (lock >= 0) ::close(lock);
    }
  } catch (const std::exception&) {
  }
  return removed;
}

// Returns the resolved path, and callers must act on that one, since it is what was checked.
fs::path check_in_staging(const Guard& guard, const fs::path& path) {
  const fs::path resolved = guard.resolve(path);
  // A path counts as inside itself, so the second test is what refuses the staging area as a
  // whole: for S/a only the first holds, for S both do.
  if (path_inside(resolved, guard.staging_dir()) && !path_inside(guard.staging_dir(), resolved)) {
    return resolved;
  }
  throw GuardError(GuardError::Kind::DeleteOutsideStaging, path);
}

void remove_staged(const Guard& guard, const fs::path& path) {
  const fs::path resolved = check_in_staging(guard, path);
  if (has_protected_component(resolved)) throw GuardError(GuardError::Kind::Protected, path);
  struct stat st;
  if (::lstat(resolved.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    throw Error::from_errno(ENOTDIR, "can't remove staged folder " + path_text(path));
  }
  std::error_code ec;
  fs::remove_all(resolved, ec);
  release_folder(path);
  if (ec) throw Error::from_errno(ec.value(), "can't remove staged folder " + path_text(path));
}

// O_DIRECTORY makes anything but a folder fail. FollowLink::No concerns the last part of the path
// only; links further up are still followed.
OpenFolder OpenFolder::open(const fs::path& folder, FollowLink follow) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (follow == FollowLink::No) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(folder.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw Error::from_errno(errno, "can't open folder " + path_text(folder));
  return OpenFolder(fd, folder);
}

// Opened relative to the parent's descriptor, so renaming or replacing the parent's path has no
// effect. The joined path is kept for messages and guard checks.
OpenFolder OpenFolder::open_at(const OpenFolder& parent, const std::string& name,
                               FollowLink follow) {
  const fs::path folder = parent.path() / name;
  if (!is_plain_file_name(name)) throw GuardError(GuardError::Kind::BadPath, folder);
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (follow == FollowLink::No) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::openat(parent.fd(), name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw Error::from_errno(errno, "can't open folder " + path_text(folder));
  return OpenFolder(fd, folder);
}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  // Without this test, moving an object onto itself would close its own descriptor and lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

CopiedFile copy_new(const Guard& guard, const fs::path& source, const fs::path& destination,
                    CopyCache cache, NameFlush flush) {
  // Asked before the folder is opened, so a refusal comes ahead of any error about the folder.
  guard.check_write(destination);
  std::optional<OpenFolder> folder;
  try {
    folder.emplace(OpenFolder::open(destination.parent_path(), FollowLink::Yes));
  } catch (const Error& e) {
    // The message callers have always seen for a folder that is not there.
    throw Error::from_errno(e.errno_value(), "can't create " + path_text(destination));
  }
  CopiedFile result =
      copy_checked(source, *folder, destination.filename(), destination, cache, flush);
  result.path = destination;
  return result;
}

size_t copy_workers() {
  // When disk faults are armed, their setting decides the number and the machine's cores play no
  // part.
  if (disk_faults::armed())
    return disk_faults::copies() == disk_faults::Copies::FourAtOnce ? 4 : 1;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when it doesn't know: 0 gives 1 worker, 2 gives 2 and 16
  // gives 4.
  return std::clamp<size_t>(cores == 0 ? 1 : cores, 1, 4);
}

// The guard judges the joined path, while the copy itself goes through the folder's descriptor.
CopiedFile copy_new_at(const Guard& guard, const fs::path& source, const OpenFolder& folder,
                       const std::string& name, CopyCache cache, NameFlush flush,
                       const CopyCheck& check) {
  const fs::path destination = folder.path() / name;
  guard.check_write(destination);
  return copy_checked(source, folder, name, destination, cache, flush, check);
}

CopiedFile copy_into_folder(const Guard& guard, const fs::path& source, const OpenFolder& folder,
                            const std::string& name,
                            const std::vector<std::string>& sibling_extensions,
                            CopyCache cache, NameFlush flush, const CopyCheck& check) {
  // If another process takes "IMG.JPG" between the search and the naming, the next round finds
  // "IMG-1.JPG". The file is then copied again from the start, since the first temporary has been
  // removed.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    try {
      return copy_new_at(guard, source, folder, find_free_name(folder, name, sibling_extensions),
                         cache, flush, check);
    } catch (const GuardError& e) {
      // Only a taken name is retried; any other refusal would come back each time.
      if (e.kind() != GuardError::Kind::WouldOverwrite) throw;
    }
  }
  throw Error(fmt::format("no free name for {}", lossy_utf8(name)));
}

// For copies made without NameFlush::Now: one call after the last of them covers all their names
// in this folder. Its result is not reported.
void flush_names(const OpenFolder& folder) { platform::full_fsync(folder.fd()); }

// Must agree with the format in create_partial, because a match lets the sweep delete the file.
// ".sorvane-partial-812-3" matches; without the second number, or with "3x" or "3-4" in its place,
// it doesn't.
bool is_partial_name(std::string_view name) {
  constexpr std::string_view kPrefix = ".sorvane-partial-";
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  name.remove_prefix(kPrefix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  auto digits = [](std::string_view d) {
    return !d.empty() &&
           std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

std::vector<fs::path> sweep_stale_partials(const Guard& guard, const fs::path& folder) {
  try {
    return sweep_stale_partials(guard, OpenFolder::open(folder, FollowLink::Yes),
                                std::time(nullptr));
  } catch (const std::exception&) {
    // A folder that can't be opened has nothing to sweep, which is not an error for the caller.
    return {};
  }
}

std::vector<fs::path> sweep_stale_partials(const Guard& guard, const OpenFolder& folder,
                                           std::time_t now) {
  std::vector<fs::path> removed;
  try {
    FolderListing listing = FolderListing::reopen(folder.fd());
    std::vector<std::string> partials;
    while (const struct dirent* entry = listing.next())
      if (is_partial_name(entry->d_name)) partials.push_back(entry->d_name);
    for (const std::string& name : partials) {
      const fs::path path = folder.path() / name;
      try {
        guard.check_write(path);
      } catch (const GuardError&) {
        continue;
      }
      int fd;
      do {
        fd = ::openat(folder.fd(), name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      // Without a lock to ask (a file system without locks, a file we may not open),
      // only age tells a dead copy's temporary from one another run may still be writing.
      auto old = [now](const struct stat& st) {
        return st.st_ctime <= now && now - st.st_ctime > 3600;
      };
      struct stat st;
      if (fd < 0) {
        if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && old(st) && ::unlinkat(folder.fd(), name.c_str(), 0) == 0)
          removed.push_back(path);
        continue;
      }
      Fd open(fd);
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // Locked: a live copy's, however old.
      if (lock_now(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || !old(st))) continue;
      // Removed while locked and still the file examined, so nothing else goes.
      if (still_named(folder.fd(), name, fd) && ::unlinkat(folder.fd(), name.c_str(), 0) == 0)
        removed.push_back(path);
    }
  } catch (const std::exception&) {
  }
  return removed;
}

// True means the file has moved; false means the name was taken and the source is still in
// staging, so the caller can try another name.
bool move_no_overwrite(const Guard& guard, const fs::path& source, const fs::path& destination) {
  const fs::path name = destination.filename();
  std::optional<OpenFolder> folder;
  try {
    folder.emplace(OpenFolder::open(destination.parent_path(), FollowLink::Yes));
  } catch (const Error& e) {
    // The guard's refusals come first, as they always have; then the folder's own error.
    const int err = e.errno_value();
    check_in_staging(guard, source);
    guard.check_write(destination);
    throw Error::from_errno(err, "can't create " + path_text(destination));
  }
  return move_no_overwrite(guard, source, *folder, name.native());
}

bool move_no_overwrite(const Guard& guard, const fs::path& source, const OpenFolder& folder,
                       const std::string& name) {
  const fs::path from = check_in_staging(guard, source);
  const fs::path destination = folder.path() / name;
  guard.check_write(destination);
  if (!is_plain_file_name(name)) throw GuardError(GuardError::Kind::BadPath, destination);
  // One atomic step where the file system has a rename that never replaces: the file is
  // then under exactly one of its two names at every moment, so a run stopped here leaves
  // a state a later run can read (staged copy gone = delivered) even after Lightroom has
  // taken the photo away.
  const int renamed = platform::rename_exclusive_at(AT_FDCWD, from.c_str(), folder.fd(),
                                                    name.c_str());
  if (renamed == 0) return true;
  if (renamed == EEXIST) return false;
  // Otherwise a hard link and an unlink, or across volumes a copy.
  int linked = EXDEV;
  if (renamed != EXDEV)
    linked = ::linkat(AT_FDCWD, from.c_str(), folder.fd(), name.c_str(), 0) == 0 ? 0 : errno;
  if (linked == EEXIST) return false;
  if (linked == 0) {
    if (::unlink(from.c_str()) != 0)
      throw Error::from_errno(errno, "can't remove " + path_text(source) + " after moving it");
    return true;
  }
  // Another volume, or no hard links: the copy waits, whole and hidden, under a name
  // derived from the staged path until the staged file is gone, and only then takes its
  // name. A run stopped at any step leaves a state the next one can read: the staged file
  // still there (the hidden copy is removed, the file sent again), or gone with its whole
  // copy waiting (named then), never the photo under a visible name and in staging at once.
  const std::string crossing = crossing_name(source);
  // A name taken already costs nothing; one taken during the copy is found at the naming.
  if (name_exists_at(folder.fd(), name)) return false;
  if (name_exists(from)) {
    // A stopped attempt's copy, never visible: made again from the staged file.
    ::unlinkat(folder.fd(), crossing.c_str(), 0);
    try {
      copy_new_at(guard, from, folder, crossing);
    } catch (const GuardError& e) {
      if (e.kind() == GuardError::Kind::WouldOverwrite) return false;
      throw;
    }
    if (::unlink(from.c_str()) != 0) {
      const int err = errno;
      ::unlinkat(folder.fd(), crossing.c_str(), 0);
      throw Error::from_errno(err, "can't remove " + path_text(source) + " after copying it");
    }
    // The removal must be on disk before the copy is named: after a power cut the staged
    // file must not come back beside a photo Lightroom may have taken.
    try {
      flush_names(OpenFolder::open(from.parent_path(), FollowLink::No));
    } catch (const Error&) {
    }
  } else if (!name_exists_at(folder.fd(), crossing)) {
    throw Error::from_errno(ENOENT, "can't open " + path_text(source));
  }
  const int err = name_crossing(folder, crossing, name);
  if (err == EEXIST) return false;
  if (err != 0)
    throw Error::from_errno(err, "can't give the copy the name " + path_text(destination));
  return true;
}

std::string crossing_name(const fs::path& staged) {
  const std::string& text = staged.native();
  HashedChunks digest(text.size());
  size_t done = 0;
  do {
    const size_t n = std::min(text.size() - done, kFileChunk);
    std::copy_n(text.data() + done, n, digest.next());
    digest.add(n);
    done += n;
  } while (done < text.size());
  return ".sorvane-crossing-" + digest.hex().substr(0, 32);
}

int name_crossing(const OpenFolder& folder, const std::string& crossing, const std::string& name) {
  const int renamed =
      platform::rename_exclusive_at(folder.fd(), crossing.c_str(), folder.fd(), name.c_str());
  if (renamed == 0 || renamed == EEXIST) return renamed;
  return name_partial(folder.fd(), crossing, name);
}

std::string move_name(const fs::path& source) {
  std::string text = source.filename().native();
  // A path that ends in a slash has an empty file name and is refused here too.
  if (text.empty() || text == "." || text == ".." || !is_valid_utf8(text)) {
    throw Error("bad file name");
  }
  return text;
}

// The number goes before the last extension: "IMG.JPG" with 2 gives "IMG-2.JPG", "a.tar.gz" with 1
// gives "a.tar-1.gz". A leading dot starts no extension, so ".hidden" becomes ".hidden-1". Number
// 0 leaves the name as it is.
std::string numbered_name(std::string_view file_name, uint64_t n) {
  if (n == 0) return std::string(file_name);
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}-{}", file_name, n);
  return fmt::format("{}-{}{}", file_name.substr(0, dot), n, file_name.substr(dot));
}

namespace {

// Each sibling extension as given and upper-cased, worked out once for a whole search.
std::vector<std::string> both_cases(const std::vector<std::string>& sibling_extensions) {
  std::vector<std::string> out;
  for (const std::string& s : sibling_extensions) {
    out.push_back(s);
    out.push_back(unicode_upper(lossy_utf8(s)));
  }
  return out;
}

bool free_with(std::string_view file_name, const std::vector<std::string>& siblings, uint64_t n,
               const std::function<bool(const std::string& name)>& taken) {
  const std::string candidate = numbered_name(file_name, n);
  if (taken(candidate)) return false;
  const size_t dot = candidate.rfind('.');
  const std::string base =
      dot == std::string::npos || dot == 0 ? candidate : candidate.substr(0, dot);
  return std::none_of(siblings.begin(), siblings.end(),
                      [&](const std::string& s) { return taken(base + "." + s); });
}

}  // namespace

bool number_is_free(std::string_view file_name, const std::vector<std::string>& sibling_extensions,
                    uint64_t n, const std::function<bool(const std::string& name)>& taken) {
  return free_with(file_name, both_cases(sibling_extensions), n, taken);
}

uint64_t first_free_number(const std::vector<NameWithSiblings>& names,
                           const std::function<bool(const std::string& name)>& taken) {
  std::vector<std::vector<std::string>> siblings;
  for (const NameWithSiblings& m : names) siblings.push_back(both_cases(m.siblings));
  for (uint64_t n = 0;; ++n) {
    bool free = true;
    for (size_t i = 0; free && i < names.size(); ++i)
      free = free_with(names[i].name, siblings[i], n, taken);
    if (free) return n;
  }
}

uint64_t first_free_number(std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions,
                           const std::function<bool(const std::string& name)>& taken) {
  return first_free_number({{std::string(file_name), sibling_extensions}}, taken);
}

uint64_t first_free_number(const OpenFolder& folder, const std::vector<NameWithSiblings>& names,
                           const std::function<bool(const std::string& name)>& also_taken) {
  return first_free_number(names, [&](const std::string& name) {
    return also_taken(name) || name_exists_at(folder.fd(), name);
  });
}

// Looks names up by path, so it follows wherever `folder` leads at that moment; the overloads
// below keep to the folder that was opened.
std::string find_free_name(const fs::path& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions) {
  return numbered_name(file_name,
                       first_free_number(file_name, sibling_extensions, [&](const std::string& name) {
                         return name_exists(folder / name);
                       }));
}

std::string find_free_name(const OpenFolder& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions) {
  return find_free_name(folder, file_name, sibling_extensions,
                        [](const std::string&) { return false; });
}

std::string find_free_name(const OpenFolder& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions,
                           const std::function<bool(const std::string& name)>& also_taken) {
  return numbered_name(
      file_name, first_free_number(folder, {{std::string(file_name), sibling_extensions}},
                                   also_taken));
}

}  // namespace sorvane
