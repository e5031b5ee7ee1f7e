/*
 * Sorts the items named by the user into media files to copy and refusals with a reason. Each item
 * is examined without following links, then goes to the file test or to a recursive folder search,
 * and both append to one shared FileCollection. The same name tests guard named items and those
 * met on the way down, but only named items have a refusal recorded by the file test. Sorting and
 * removing duplicates come last, once all items have been searched.
 */
#include "send/collect.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/folder_listing.hpp"
#include "foundation/guard.hpp"
#include "foundation/media.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// The name as the tests below see it: lossy UTF-8, Unicode lower case.
std::string lowered(std::string_view name) { return unicode_lower(lossy_utf8(name)); }

// Hands errno out at once, before a later call can overwrite it.
bool lstat_retry(const fs::path& path, struct stat& st, int& err) {
  if (::lstat(path.c_str(), &st) == 0) return true;
  err = errno;
  return false;
}

}  // namespace

bool is_skipped_folder_name(std::string_view name) {
  // front() on an empty name would be undefined behaviour.
  if (name.empty()) return false;
  if (name.front() == '.') return true;
  return lowered(name).ends_with(".app") || protected_name(name) != ProtectedName::None;
}

// Meant for names already refused: "hidden" is the answer for whatever matches no earlier case, so
// even "a.jpg" would get it. The order matters too, as ".Tool.app" is reported as an application
// bundle, not as hidden.
std::string refusal_reason(std::string_view name) {
  switch (protected_name(name)) {
    case ProtectedName::PhotosLibrary:
      return "Photos library: use Send from Photos instead";
    case ProtectedName::Lightroom:
      return "Lightroom catalog files are never touched";
    case ProtectedName::ApertureLibrary:
    case ProtectedName::None:
      break;
  }
  if (lowered(name).ends_with(".app")) return "application bundle";
  return "hidden";
}

void collect_file(const fs::path& path, std::string_view name, FileCollection& collection,
                  bool explicit_item) {
  // Protected items (catalogs with their -wal and lock companions...) and every hidden file.
  if (name.starts_with(".") || protected_name(name) != ProtectedName::None) {
    if (explicit_item) collection.skipped.push_back({path, refusal_reason(name)});
    return;
  }
  // The name tests come first, so a hidden photo such as ".a.jpg" is refused even though its kind
  // would fit.
  if (media_kind(path)) {
    collection.found.push_back(path);
  } else if (explicit_item) {
    collection.skipped.push_back({path, "not a photo or video"});
  }
}

void collect_folder(const fs::path& folder, FileCollection& collection) {
  FolderListing listing = FolderListing::open(folder);
  if (!listing.is_open()) {
    collection.skipped.push_back({folder, "folder can't be read"});
    return;
  }
  while (const dirent* entry = listing.next()) {
    const std::string_view name = entry->d_name;
    const fs::path path = folder / std::string(name);
    struct stat st;
    int err = 0;
    // An entry that vanished or can't be examined since the listing is passed over; only the
    // folder itself being unreadable is reported.
    if (!lstat_retry(path, st, err)) continue;
    if (S_ISREG(st.st_mode)) {
      collect_file(path, name, collection, false);
    } else if (S_ISDIR(st.st_mode) && !is_skipped_folder_name(name)) {
      // The recursion ends because links are not followed: lstat reports a link as a link, never
      // as the folder it leads to.
      collect_folder(path, collection);
    }
    // Links, devices, sockets and skipped folders are passed over silently.
  }
}

FileCollection collect_items(const std::vector<fs::path>& items) {
  FileCollection collection;
  for (const fs::path& item : items) {
    const std::string name = plain_name(item);
    struct stat st;
    int err = 0;
    if (!lstat_retry(item, st, err)) {
      collection.skipped.push_back({item, std::string("can't read: ") + std::strerror(err)});
    } else if (S_ISREG(st.st_mode)) {
      collect_file(item, name, collection, true);
    } else if (S_ISDIR(st.st_mode)) {
      if (is_skipped_folder_name(name)) {
        collection.skipped.push_back({item, refusal_reason(name)});
      } else {
        collect_folder(item, collection);
      }
    } else {
      // A link is refused even when it leads to a photo: it is never followed.
      collection.skipped.push_back({item, "not a regular file"});
    }
  }
  // path::compare goes component by component, each compared as unsigned bytes.
  auto& found = collection.found;
  // std::unique drops only neighbouring equals, so the sort must come first and use the same
  // comparison. Naming both "a" and "a/b.jpg" finds "a/b.jpg" twice and keeps it once. The skipped
  // list stays in the order met, repeats included.
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const fs::path& a, const fs::path& b) { return a.compare(b) == 0; }),
              found.end());
  return collection;
}

}  // namespace sorvane
