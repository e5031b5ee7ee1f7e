/*
 * Makes a temporary folder in shared memory and keeps it only if it lies on another device than
 * the given path.
 */
#include "other_file_system.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

namespace testkit {

namespace fs = std::filesystem;

OtherFileSystemFolder::OtherFileSystemFolder(const fs::path& here) {
  std::string pattern = "/dev/shm/sorvane-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) return;
  struct stat a{}, b{};
  // Different st_dev values mean that rename() between the two fails with EXDEV.
  if (::stat(pattern.c_str(), &a) == 0 && ::stat(here.c_str(), &b) == 0 && a.st_dev != b.st_dev) {
    path_ = pattern;
  } else {
    std::error_code ec;
    fs::remove_all(pattern, ec);
  }
}

OtherFileSystemFolder::~OtherFileSystemFolder() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

}  // namespace testkit
