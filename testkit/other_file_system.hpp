#pragma once
// A folder on another file system than the sandbox's, for the paths a move takes when a
// rename cannot cross (copy, flush, then remove the source).

#include <filesystem>

namespace testkit {

class OtherFileSystemFolder {
 public:
  // Makes a fresh folder in /dev/shm (a tmpfs of its own on Linux); path() is empty when
  // there is none or it is on the same file system as `here`.
  explicit OtherFileSystemFolder(const std::filesystem::path& here);
  // Removes the folder and everything in it.
  ~OtherFileSystemFolder();
  OtherFileSystemFolder(const OtherFileSystemFolder&) = delete;
  OtherFileSystemFolder& operator=(const OtherFileSystemFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace testkit
