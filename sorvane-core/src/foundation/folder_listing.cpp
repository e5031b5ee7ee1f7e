/*
 * Wraps a DIR stream with a single owner: open() and reopen() obtain a descriptor and pass it to
 * adopt(), which starts the stream or closes the descriptor. A failed opening reaches adopt() as a
 * negative value with errno untouched, so the caller can still read the reason.
 */
#include "foundation/folder_listing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace sorvane {

FolderListing FolderListing::open(const fs::path& folder, ListLink link) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (link == ListLink::Refuse) flags |= O_NOFOLLOW;
  int fd;
  do fd = ::open(folder.c_str(), flags);
  while (fd < 0 && errno == EINTR);
  return adopt(fd);
}

FolderListing FolderListing::adopt(int fd) {
  if (fd < 0) return FolderListing(nullptr);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return FolderListing(dir);
}

FolderListing FolderListing::reopen(int dirfd) {
  int fd;
  // Opening "." anew gives a separate read position; dup() would share the caller's.
  do fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return adopt(fd);
}

FolderListing::FolderListing(FolderListing&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
  if (this != &other) {
    if (dir_) ::closedir(dir_);
    dir_ = std::exchange(other.dir_, nullptr);
  }
  return *this;
}

// Nothing was written through a listing, so the result of closing it tells us nothing.
FolderListing::~FolderListing() {
  if (dir_) ::closedir(dir_);
}

const dirent* FolderListing::next() {
  if (!dir_) return nullptr;
  for (;;) {
    // readdir returns null both at the end and on failure. With errno cleared first, a null result
    // with errno still 0 means the end.
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (!entry) return nullptr;
    const char* n = entry->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    return entry;
  }
}

int FolderListing::fd() const { return dir_ ? ::dirfd(dir_) : -1; }

}  // namespace sorvane
