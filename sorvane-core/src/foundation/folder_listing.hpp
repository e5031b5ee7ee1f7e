#pragma once
// One folder's names, read through a listing that closes itself however the reading ends
// (an early return, an exception thrown by the caller's loop).

#include <dirent.h>

#include <filesystem>

namespace sorvane {

namespace fs = std::filesystem;

enum class ListLink { Follow, Refuse };

class FolderListing {
 public:
  // Opens `folder` (retrying EINTR, close-on-exec). With ListLink::Refuse a link in the
  // last component is not followed. A folder that cannot be opened gives a listing that
  // is not open and lists nothing; errno tells why.
  static FolderListing open(const fs::path& folder, ListLink link = ListLink::Follow);
  // Takes `fd`, an open folder descriptor, and closes it with the listing (at once when
  // the listing cannot start). The folder is read from the descriptor's position.
  static FolderListing adopt(int fd);
  // Lists the folder `dirfd` refers to through a descriptor of its own, so the caller's
  // stays open and where it was.
  static FolderListing reopen(int dirfd);

  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  ~FolderListing();

  bool is_open() const { return dir_ != nullptr; }
  // The next entry, "." and ".." passed over; nullptr at the end or when reading fails.
  const dirent* next();
  // The listing's descriptor, for *at() calls on the names; -1 when not open.
  int fd() const;

 private:
  explicit FolderListing(DIR* dir) : dir_(dir) {}
  DIR* dir_ = nullptr;
};

}  // namespace sorvane
