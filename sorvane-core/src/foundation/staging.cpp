#include "foundation/staging.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unicode/ucasemap.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <optional>
#include <thread>
#include <utility>

#include "foundation/clock.hpp"
#include "foundation/copy_seam.hpp"
#include "foundation/fd_write.hpp"
#include "foundation/folder_listing.hpp"
#include "foundation/guard.hpp"
#include "foundation/platform.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

constexpr size_t kChunk = 1048576;

// Owns one descriptor; closes it (ignoring the result) unless released first.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result: a late write error may only show up here.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// `shown` names the file in messages; `path` is opened relative to `dir`.
int open_for_reading(int dir, const fs::path& path, const fs::path& shown,
                     CopyCache cache = CopyCache::Keep) {
  int fd;
  do {
    fd = ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw Error::from_errno(errno, "can't open " + path_text(shown));
  if (cache == CopyCache::Bypass) {
    platform::disable_cache(fd);
    platform::drop_cached_pages(fd);
  }
  return fd;
}

int open_for_reading(const fs::path& path, CopyCache cache = CopyCache::Keep) {
  return open_for_reading(AT_FDCWD, path, path, cache);
}

// Reads up to `size` bytes, fewer only at end of file.
size_t read_full(int fd, char* buffer, size_t size, const fs::path& path) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error::from_errno(errno, "can't read " + path_text(path));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx_);
      throw Error("can't start a SHA-256 digest");
    }
  }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const char* data, size_t size) {
    if (EVP_DigestUpdate(ctx_, data, size) != 1) throw Error("SHA-256 digest failed");
  }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_, digest, &length) != 1) throw Error("SHA-256 digest failed");
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
      out += kDigits[digest[i] >> 4];
      out += kDigits[digest[i] & 0x0F];
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

std::string unicode_upper(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  if (U_FAILURE(status)) return text;
  std::string out(text.size() * 3 + 4, '\0');
  int32_t n = ucasemap_utf8ToUpper(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
  ucasemap_close(map);
  if (U_FAILURE(status)) return text;
  out.resize(static_cast<size_t>(n));
  return out;
}

// Something exists under the name: a dangling link counts, or a move would loop on a
// name that looks free but can never be linked to.
bool name_exists(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool name_exists_at(int dir, const std::string& name) {
  struct stat st;
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Each copy of this process takes the next number, so a crowded folder costs no retries.
std::atomic<unsigned long> next_partial{0};

// Opens a new hidden temporary in `dir` for a copy; returns its descriptor and sets `name`.
int create_partial(int dir, const fs::path& destination, std::string& name) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    name = fmt::format(".sorvane-partial-{}-{}", ::getpid(), next_partial++);
    int fd;
    do {
      fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
    if (errno != EEXIST) throw Error::from_errno(errno, "can't create " + path_text(destination));
  }
  throw Error("no free temporary name in " + path_text(destination.parent_path()));
}

// Gives the flushed temporary its final name without ever replacing one: 0, EEXIST, or
// the error of the hard link.
int name_partial(int dir, const std::string& partial, const std::string& name) {
  int err = ::linkat(dir, partial.c_str(), dir, name.c_str(), 0) == 0 ? 0 : errno;
  if (err == 0) {
    ::unlinkat(dir, partial.c_str(), 0);
  } else if (err != EEXIST) {
    // A file system without hard links (FAT, some network shares) may still rename
    // without replacing.
    int rename_err = platform::rename_exclusive_at(dir, partial.c_str(), dir, name.c_str());
    if (rename_err == 0 || rename_err == EEXIST) err = rename_err;
  }
  return err;
}

// Files up to this size are hashed and compared on the thread that reads them: a thread
// of their own would cost more than it saves.
constexpr uint64_t kOverlapFrom = 2 * kChunk;
// Chunks in flight between the two threads of a large file.
constexpr size_t kRing = 4;

bool worth_a_thread(uint64_t size) { return size > kOverlapFrom; }

uint64_t size_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// SHA-256 of chunks handed over in order, on a thread of its own when `background`, so
// that hashing a chunk overlaps reading (and writing) the next ones. A chunk's bytes must
// stay unchanged until wait_for() says it is hashed.
class ChunkDigest {
 public:
  explicit ChunkDigest(bool background) {
    if (!background) return;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread to be had: hashed on the calling thread instead.
    }
  }
  ~ChunkDigest() { stop(); }
  ChunkDigest(const ChunkDigest&) = delete;
  ChunkDigest& operator=(const ChunkDigest&) = delete;

  void add(const char* data, size_t size) {
    if (!thread_.joinable()) {
      digest_.update(data, size);
      return;
    }
    std::lock_guard lock(mutex_);
    queue_.push_back({data, size});
    ++handed_;
    wake_.notify_all();
  }
  // Waits until the first `count` chunks handed over are hashed.
  void wait_for(uint64_t count) {
    if (!thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return hashed_ >= count || error_; });
    if (error_) std::rethrow_exception(error_);
  }
  std::string hex() {
    wait_for(handed_);
    stop();
    return digest_.hex();
  }

 private:
  struct Piece {
    const char* data;
    size_t size;
  };
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const Piece piece = queue_.front();
      queue_.pop_front();
      lock.unlock();
      std::exception_ptr error;
      try {
        digest_.update(piece.data, piece.size);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      ++hashed_;
      if (error && !error_) error_ = error;
      wake_.notify_all();
    }
  }
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
      wake_.notify_all();
    }
    thread_.join();
  }

  Sha256 digest_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Piece> queue_;
  uint64_t handed_ = 0, hashed_ = 0;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

// Buffers for the chunks in flight of one file.
class ChunkRing {
 public:
  explicit ChunkRing(size_t count) {
    for (size_t i = 0; i < count; ++i) buffers_.emplace_back(new char[kChunk]);
  }
  char* at(uint64_t k) { return buffers_[k % buffers_.size()].get(); }
  size_t size() const { return buffers_.size(); }

 private:
  std::vector<std::unique_ptr<char[]>> buffers_;
};

// The chunks of a file of `size` bytes as they are read, hashed beside the reading (and
// writing) when the file is large enough: next() gives the buffer to read the next chunk
// into, add() hands the chunk read there to the digest.
class HashedChunks {
 public:
  explicit HashedChunks(uint64_t size)
      : ring_(worth_a_thread(size) ? kRing : 1), digest_(worth_a_thread(size)) {}
  // Free once the chunk that last used it is hashed.
  char* next() {
    if (added_ >= ring_.size()) digest_.wait_for(added_ - ring_.size() + 1);
    return ring_.at(added_);
  }
  void add(size_t size) { digest_.add(ring_.at(added_++), size); }
  std::string hex() { return digest_.hex(); }

 private:
  ChunkRing ring_;
  ChunkDigest digest_;  // after the ring: stopped before its buffers go
  uint64_t added_ = 0;
};

FileDigest sha256_fd(int fd, const fs::path& shown) {
  HashedChunks chunks(size_of(fd));
  FileDigest result;
  for (;;) {
    char* buffer = chunks.next();
    size_t n = read_full(fd, buffer, kChunk, shown);
    if (n == 0) break;
    chunks.add(n);
    result.bytes += n;
  }
  result.sha256 = chunks.hex();
  return result;
}

// Reads a file chunk by chunk on a thread of its own, ahead of the caller, so that two
// files compared byte for byte are read at the same time.
class ReadAhead {
 public:
  ReadAhead(int fd, const fs::path& shown) : fd_(fd), shown_(shown), ring_(kRing) {
    thread_ = std::thread([this] { run(); });
  }
  ~ReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      wake_.notify_all();
    }
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next chunk, empty at the end of the file; valid until the next call. Throws the
  // read's error in its place.
  std::string_view next() {
    std::unique_lock lock(mutex_);
    if (taken_ > 0) {
      ++released_;  // the chunk returned last time
      wake_.notify_all();
    }
    wake_.wait(lock, [&] { return filled_ > taken_ || ended_; });
    if (filled_ > taken_) {
      const uint64_t k = taken_++;
      return {ring_.at(k), sizes_[k % ring_.size()]};
    }
    if (error_) std::rethrow_exception(error_);
    return {};
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (uint64_t k = 0;; ++k) {
      wake_.wait(lock, [&] { return stopping_ || k - released_ < ring_.size(); });
      if (stopping_) return;
      lock.unlock();
      size_t n = 0;
      std::exception_ptr error;
      try {
        n = read_full(fd_, ring_.at(k), kChunk, shown_);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error || n == 0) {
        error_ = error;
        ended_ = true;
        wake_.notify_all();
        return;
      }
      sizes_[k % ring_.size()] = n;
      ++filled_;
      wake_.notify_all();
    }
  }

  int fd_;
  const fs::path& shown_;
  ChunkRing ring_;
  size_t sizes_[kRing] = {};
  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t filled_ = 0, taken_ = 0, released_ = 0;
  bool ended_ = false, stopping_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

bool fds_identical(int fa, const fs::path& a, int fb, const fs::path& b, struct stat* opened) {
  struct stat sa, sb;
  if (::fstat(fa, &sa) != 0) throw Error::from_errno(errno, "can't examine " + path_text(a));
  if (::fstat(fb, &sb) != 0) throw Error::from_errno(errno, "can't examine " + path_text(b));
  if (opened) *opened = sb;
  if (sa.st_size != sb.st_size) return false;
  std::unique_ptr<char[]> ba(new char[kChunk]);
  std::optional<ReadAhead> ahead;
  if (worth_a_thread(static_cast<uint64_t>(sb.st_size))) {
    try {
      ahead.emplace(fb, b);
    } catch (const std::system_error&) {
      // No thread to be had: both files read on this one, below.
    }
  }
  if (ahead) {
    ReadAhead& other = *ahead;
    for (;;) {
      size_t na = read_full(fa, ba.get(), kChunk, a);
      std::string_view nb = other.next();
      if (na != nb.size() || (na > 0 && std::memcmp(ba.get(), nb.data(), na) != 0)) return false;
      if (na == 0) return true;
    }
  }
  std::unique_ptr<char[]> bb(new char[kChunk]);
  for (;;) {
    size_t na = read_full(fa, ba.get(), kChunk, a);
    size_t nb = read_full(fb, bb.get(), kChunk, b);
    if (na != nb || std::memcmp(ba.get(), bb.get(), na) != 0) return false;
    if (na == 0) return true;
  }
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
  auto unchanged = [&] {
    struct stat after;
    if (::fstat(in, &after) != 0) throw Error::from_errno(errno, "can't examine " + path_text(source));
    return after.st_size == before.st_size &&
           same_time(platform::modification_time(after), platform::modification_time(before)) &&
           same_time(platform::change_time(after), platform::change_time(before));
  };
  auto changed = [&] { return Error(path_text(source) + " changed while it was being copied"); };
  try {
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
  if (cache == CopyCache::Bypass) platform::disable_cache(out.get());
  CopiedFile result;
  result.path = destination;
  try {
    HashedChunks chunks(st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0);
    for (;;) {
      char* buffer = chunks.next();
      ssize_t n = ::read(in.get(), buffer, kChunk);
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
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) {
      throw Error::from_errno(errno, "can't create staging folder " + path_text(candidate));
    }
  }
  throw Error("could not create a staging folder");
}

std::vector<fs::path> sweep_stale_staging(const Guard& guard) {
  return sweep_stale_staging(guard, std::time(nullptr));
}

std::vector<fs::path> sweep_stale_staging(const Guard& guard, std::time_t now) {
  std::vector<fs::path> removed;
  try {
    std::error_code ec;
    fs::directory_iterator it(guard.staging_dir(), ec);
    if (ec) return removed;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::path entry = guard.staging_dir() / it->path().filename();
      struct stat st;
      if (::lstat(entry.c_str(), &st) != 0) continue;
      if (st.st_mtime > now || now - st.st_mtime <= 3600) continue;
      std::error_code type_ec;
      if (!fs::is_directory(entry, type_ec)) continue;
      try {
        remove_staged(guard, entry);
        removed.push_back(entry);
      } catch (const Error&) {
        // Left for a later sweep; a sweep must never stop the command that asked for it.
      }
    }
  } catch (const std::exception&) {
  }
  return removed;
}

fs::path check_in_staging(const Guard& guard, const fs::path& path) {
  const fs::path resolved = guard.resolve(path);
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
  if (ec) throw Error::from_errno(ec.value(), "can't remove staged folder " + path_text(path));
}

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

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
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
  for (int attempt = 0; attempt < 10000; ++attempt) {
    try {
      return copy_new_at(guard, source, folder, find_free_name(folder, name, sibling_extensions),
                         cache, flush, check);
    } catch (const GuardError& e) {
      if (e.kind() != GuardError::Kind::WouldOverwrite) throw;
    }
  }
  throw Error(fmt::format("no free name for {}", lossy_utf8(name)));
}

void flush_names(const OpenFolder& folder) { platform::full_fsync(folder.fd()); }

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
    return {};
  }
}

std::vector<fs::path> sweep_stale_partials(const Guard& guard, const OpenFolder& folder,
                                           std::time_t now) {
  std::vector<fs::path> removed;
  try {
    FolderListing listing = FolderListing::reopen(folder.fd());
    std::vector<std::string> stale;
    while (const struct dirent* entry = listing.next()) {
      const std::string name = entry->d_name;
      if (!is_partial_name(name)) continue;
      struct stat st;
      if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(st.st_mode) || st.st_ctime > now || now - st.st_ctime <= 3600) continue;
      stale.push_back(name);
    }
    for (const std::string& name : stale) {
      const fs::path path = folder.path() / name;
      try {
        guard.check_write(path);
      } catch (const GuardError&) {
        continue;
      }
      if (::unlinkat(folder.fd(), name.c_str(), 0) == 0) removed.push_back(path);
    }
  } catch (const std::exception&) {
  }
  return removed;
}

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
  if (::linkat(AT_FDCWD, from.c_str(), folder.fd(), name.c_str(), 0) != 0) {
    if (errno == EEXIST) return false;
    // Another volume, or no hard links: the copy is named only once it is whole, in the
    // folder that was opened whatever its path leads to by now.
    try {
      copy_new_at(guard, from, folder, name);
    } catch (const GuardError& e) {
      if (e.kind() == GuardError::Kind::WouldOverwrite) return false;
      throw;
    }
  }
  if (::unlink(from.c_str()) != 0) {
    throw Error::from_errno(errno, "can't remove " + path_text(source) + " after moving it");
  }
  return true;
}

fs::path move_into_folder(const Guard& guard, const fs::path& source, const fs::path& folder,
                          const std::vector<std::string>& sibling_extensions) {
  check_in_staging(guard, source);
  move_name(source);
  const OpenFolder open = OpenFolder::open(folder, FollowLink::Yes);
  return folder / move_into_folder(guard, source, open, sibling_extensions);
}

std::string move_into_folder(const Guard& guard, const fs::path& source, const OpenFolder& folder,
                             const std::vector<std::string>& sibling_extensions) {
  check_in_staging(guard, source);
  const std::string text = move_name(source);
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string name = find_free_name(folder, text, sibling_extensions);
    if (move_no_overwrite(guard, source, folder, name)) return name;
  }
  throw Error(fmt::format("no free name for {}", text));
}

std::string move_name(const fs::path& source) {
  std::string text = source.filename().native();
  if (text.empty() || text == "." || text == ".." || !is_valid_utf8(text)) {
    throw Error("bad file name");
  }
  return text;
}

namespace {

template <typename Taken>
std::string first_free_name(std::string_view file_name,
                            const std::vector<std::string>& sibling_extensions, Taken taken_name) {
  std::string stem(file_name);
  std::optional<std::string> extension;
  const size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) {
    stem = std::string(file_name.substr(0, dot));
    extension = std::string(file_name.substr(dot + 1));
  }
  std::vector<std::string> siblings;
  for (const std::string& s : sibling_extensions) {
    siblings.push_back(s);
    siblings.push_back(unicode_upper(lossy_utf8(s)));
  }
  for (uint64_t n = 0;; ++n) {
    const std::string base = n == 0 ? stem : fmt::format("{}-{}", stem, n);
    const std::string candidate = extension ? base + "." + *extension : base;
    bool taken = taken_name(candidate);
    for (size_t i = 0; !taken && i < siblings.size(); ++i) {
      taken = taken_name(base + "." + siblings[i]);
    }
    if (!taken) return candidate;
  }
}

}  // namespace

std::string numbered_name(std::string_view file_name, uint64_t n) {
  if (n == 0) return std::string(file_name);
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}-{}", file_name, n);
  return fmt::format("{}-{}{}", file_name.substr(0, dot), n, file_name.substr(dot));
}

std::string find_free_name(const fs::path& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions) {
  return first_free_name(file_name, sibling_extensions,
                         [&](const std::string& name) { return name_exists(folder / name); });
}

std::string find_free_name(const OpenFolder& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions) {
  return first_free_name(file_name, sibling_extensions, [&](const std::string& name) {
    return name_exists_at(folder.fd(), name);
  });
}

std::string find_free_name(const OpenFolder& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions,
                           const std::function<bool(const std::string& name)>& also_taken) {
  return first_free_name(file_name, sibling_extensions, [&](const std::string& name) {
    return also_taken(name) || name_exists_at(folder.fd(), name);
  });
}

bool files_identical(const fs::path& a, const fs::path& b, CopyCache cache) {
  Fd fa(open_for_reading(a, cache));
  Fd fb(open_for_reading(b, cache));
  return fds_identical(fa.get(), a, fb.get(), b, nullptr);
}

bool files_identical(const fs::path& a, const OpenFolder& folder, const fs::path& name,
                     CopyCache cache, struct stat* opened) {
  const fs::path b = folder.path() / name;
  Fd fa(open_for_reading(a));
  Fd fb(open_for_reading(folder.fd(), name, b, cache));
  return fds_identical(fa.get(), a, fb.get(), b, opened);
}

FileDigest sha256_file(const fs::path& path, CopyCache cache) {
  Fd fd(open_for_reading(path, cache));
  return sha256_fd(fd.get(), path);
}

FileDigest sha256_file(const OpenFolder& folder, const fs::path& name, CopyCache cache,
                       struct stat* opened) {
  const fs::path shown = folder.path() / name;
  Fd fd(open_for_reading(folder.fd(), name, shown, cache));
  if (opened && ::fstat(fd.get(), opened) != 0) {
    throw Error::from_errno(errno, "can't examine " + path_text(shown));
  }
  return sha256_fd(fd.get(), shown);
}

}  // namespace sorvane
