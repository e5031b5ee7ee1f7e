#include "foundation/file_digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/platform.hpp"
#include "foundation/staging.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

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


// Files up to this size are hashed and compared on the thread that reads them: a thread
// of their own would cost more than it saves.
constexpr uint64_t kOverlapFrom = 2 * kFileChunk;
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
    for (size_t i = 0; i < count; ++i) buffers_.emplace_back(new char[kFileChunk]);
  }
  char* at(uint64_t k) { return buffers_[k % buffers_.size()].get(); }
  size_t size() const { return buffers_.size(); }

 private:
  std::vector<std::unique_ptr<char[]>> buffers_;
};

}  // namespace

struct HashedChunks::State {
  explicit State(uint64_t size)
      : ring(worth_a_thread(size) ? kRing : 1), digest(worth_a_thread(size)) {}
  ChunkRing ring;
  ChunkDigest digest;  // after the ring: stopped before its buffers go
  uint64_t added = 0;
};

HashedChunks::HashedChunks(uint64_t size) : state_(std::make_unique<State>(size)) {}

HashedChunks::~HashedChunks() = default;

// Free once the chunk that last used it is hashed.
char* HashedChunks::next() {
  State& s = *state_;
  if (s.added >= s.ring.size()) s.digest.wait_for(s.added - s.ring.size() + 1);
  return s.ring.at(s.added);
}

void HashedChunks::add(size_t size) {
  State& s = *state_;
  s.digest.add(s.ring.at(s.added++), size);
}

std::string HashedChunks::hex() { return state_->digest.hex(); }

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::close() {
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

// `shown` names the file in messages; `path` is opened relative to `dir`.
int open_for_reading(int dir, const fs::path& path, const fs::path& shown,
                     CopyCache cache) {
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

int open_for_reading(const fs::path& path, CopyCache cache) {
  return open_for_reading(AT_FDCWD, path, path, cache);
}


namespace {

FileDigest sha256_fd(int fd, const fs::path& shown) {
  HashedChunks chunks(size_of(fd));
  FileDigest result;
  for (;;) {
    char* buffer = chunks.next();
    size_t n = read_full(fd, buffer, kFileChunk, shown);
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
        n = read_full(fd_, ring_.at(k), kFileChunk, shown_);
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
  std::unique_ptr<char[]> ba(new char[kFileChunk]);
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
      size_t na = read_full(fa, ba.get(), kFileChunk, a);
      std::string_view nb = other.next();
      if (na != nb.size() || (na > 0 && std::memcmp(ba.get(), nb.data(), na) != 0)) return false;
      if (na == 0) return true;
    }
  }
  std::unique_ptr<char[]> bb(new char[kFileChunk]);
  for (;;) {
    size_t na = read_full(fa, ba.get(), kFileChunk, a);
    size_t nb = read_full(fb, bb.get(), kFileChunk, b);
    if (na != nb || std::memcmp(ba.get(), bb.get(), na) != 0) return false;
    if (na == 0) return true;
  }
}


}  // namespace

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
