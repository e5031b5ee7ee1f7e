#pragma once
// Reading files whole: their SHA-256, byte-for-byte comparison, and the chunks a copy is
// read and hashed in. Large files are hashed (or read a second time) on a thread of their
// own beside the reading, so that checking a copy costs little more than reading it.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace sorvane {

namespace fs = std::filesystem;
class OpenFolder;

struct FileDigest {
  uint64_t bytes = 0;
  std::string sha256;
};

// Whether reads (and a copy's writes) go through the system's cache. Bypass reads a file
// past the cache where it can (macOS) and drops its clean cached pages first (Linux), so
// the bytes come from the drive.
enum class CopyCache { Keep, Bypass };

// The size of the chunks files are read, hashed and copied in.
inline constexpr size_t kFileChunk = 1048576;

// Owns one descriptor; closes it (ignoring the result) unless closed first.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (0 or the errno value): a late write error may
  // only show up here.
  int close();

 private:
  int fd_;
};

// Opens `path` (relative to the folder descriptor `dir`) for reading, with the cache as
// asked; `shown` names the file in the message of the Error thrown when it cannot be
// opened ("can't open {}" and the system's reason).
int open_for_reading(int dir, const fs::path& path, const fs::path& shown,
                     CopyCache cache = CopyCache::Keep);
int open_for_reading(const fs::path& path, CopyCache cache = CopyCache::Keep);

// The chunks of a file of `size` bytes as they are read, hashed beside the reading (and
// writing) when the file is large enough: next() gives the buffer to read the next chunk
// into (kFileChunk bytes), add() hands the chunk read there to the digest. A buffer stays
// the caller's to read from until the next call of next().
class HashedChunks {
 public:
  explicit HashedChunks(uint64_t size);
  ~HashedChunks();
  HashedChunks(const HashedChunks&) = delete;
  HashedChunks& operator=(const HashedChunks&) = delete;
  char* next();
  void add(size_t size);
  // 64 lower-case hex digits of all the chunks added.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Byte-for-byte comparison; throws Error when a file cannot be opened or read.
// With CopyCache::Bypass both files are read from the drive.
bool files_identical(const fs::path& a, const fs::path& b, CopyCache cache = CopyCache::Keep);
// Size and SHA-256 (64 lower-case hex digits) of a file; throws Error on I/O failure.
// CopyCache::Bypass reads from the drive as files_identical does.
FileDigest sha256_file(const fs::path& path, CopyCache cache = CopyCache::Keep);

// The same two reads of the file `name` in `folder` (a link at the name is followed).
// `opened`, when given, receives the status of the file actually read, so a caller can
// tell what it compared. Here CopyCache::Bypass applies to the file in `folder` only (the
// copy, read from the drive); `a`, the original, is read as it comes, from the cache
// while the copy just made from it left its pages there, so that comparing the bytes
// costs no second read of a card beside the read-back (as hashing costs none).
bool files_identical(const fs::path& a, const OpenFolder& folder, const fs::path& name,
                     CopyCache cache = CopyCache::Keep, struct stat* opened = nullptr);
FileDigest sha256_file(const OpenFolder& folder, const fs::path& name,
                       CopyCache cache = CopyCache::Keep, struct stat* opened = nullptr);

}  // namespace sorvane
