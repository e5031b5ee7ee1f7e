/*
 * Decides whether a folder may hold something worth keeping, and builds the record of a finished
 * fix. The scan walks the tree with its own stack instead of recursion, stops at the first hit,
 * and also answers true on reaching its entry or depth limit.
 */
#include "doctor/fix_helpers.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <utility>

#include "foundation/folder_listing.hpp"
#include "foundation/log.hpp"
#include "foundation/media.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

constexpr uint64_t kMaxExamined = 200000;
constexpr int kDeepestListed = 3;  // folders at this depth still have their subfolders read

}  // namespace

fs::path path_as_given(const fs::path& path, const std::error_code&) { return path; }

bool holds_photos_or_catalogs(const fs::path& folder) {
  std::vector<std::pair<std::string, int>> work{{folder.native(), 0}};
  uint64_t examined = 0;
  while (!work.empty()) {
    auto [dir_path, depth] = std::move(work.back());
    work.pop_back();
    FolderListing dir = FolderListing::open(dir_path);
    if (!dir.is_open()) continue;
    bool found = false;
    while (const dirent* entry = dir.next()) {
      std::string_view raw = entry->d_name;
      // The count runs across all folders of one call: entry 200,000 is still checked, the next
      // one ends the scan with true.
      if (++examined > kMaxExamined) {
        found = true;  // too large to be sure
        break;
      }
      if (protected_name(raw) != ProtectedName::None) {
        found = true;
        break;
      }
      std::string child = dir_path;
      if (child.empty() || child.back() != '/') child += '/';
      child.append(raw);
      if (media_kind(fs::path(child))) {
        found = true;
        break;
      }
      struct stat st;
      // Names were tested above, so a link with a protected or media name has already counted.
      // stat follows links; lstat then drops those leading to folders, which also keeps link loops
      // out.
      if (::stat(child.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      struct stat link;
      if (::lstat(child.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) continue;
      // The start folder has depth 0. Subfolders of a depth 3 folder are pushed as 4; a subfolder
      // met while listing depth 4 gives true.
      if (depth > kDeepestListed) {
        // A Camera Raw cache is flat: a folder this deep is someone's archive, and what
        // it holds was not looked at.
        found = true;
        break;
      }
      work.emplace_back(std::move(child), depth + 1);
    }
    if (found) return true;
  }
  return false;
}

FixResult fix_result(const fs::path& log_file, std::string action, std::string message,
                     std::vector<fs::path> trashed) {
  // Must come before the moves below, which take action and message away.
  append_log(log_file, LogLevel::Info, fmt::format("checkup fix {}: {}", action, message));
  FixResult result;
  result.ok = true;
  result.action = std::move(action);
  result.message = std::move(message);
  result.trashed = std::move(trashed);
  return result;
}

}  // namespace sorvane
