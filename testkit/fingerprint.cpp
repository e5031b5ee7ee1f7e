/*
 * Reduces folders to plain values that a test can compare with ==, and exchanges two names in one
 * system call.
 */
#include "fingerprint.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "foundation/platform.hpp"

namespace testkit {

namespace fs = std::filesystem;

std::string tree_fingerprint(const fs::path& root) {
  std::vector<std::string> rows;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // lstat describes a link itself, not what it points to.
    struct stat st{};
    ::lstat(it->path().c_str(), &st);
    const struct timespec mtime = sorvane::platform::modification_time(st);
    std::ostringstream row;
    row << it->path().lexically_relative(root).native() << " mode=" << st.st_mode
        << " size=" << st.st_size << " mtime=" << mtime.tv_sec << "." << mtime.tv_nsec
        << " ino=" << st.st_ino;
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(it->path(), std::ios::binary);
      // The row holds the bytes themselves, so a rewrite that kept size and time still shows.
      row << " bytes=" << std::string(std::istreambuf_iterator<char>(in), {});
    }
    rows.push_back(row.str());
  }
  // Directory order is unspecified, so two equal trees could otherwise give different text.
  std::sort(rows.begin(), rows.end());
  std::string all;
  for (const std::string& r : rows) all += r + "\n";
  return all;
}

std::map<std::string, std::string> visible_files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    // is_regular_file() follows links, so a link to a file is included under the link's name.
    if (it->path().filename().native()[0] == '.' || !it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    out[it->path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

int swap_names(const fs::path& a, const fs::path& b) {
#ifdef __linux__
  // Both names have to exist, and neither is missing at any moment in between, unlike with three
  // renames.
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
#else
  return ::renameatx_np(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_SWAP);
#endif
}

}  // namespace testkit
