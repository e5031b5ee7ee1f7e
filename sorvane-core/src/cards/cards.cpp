#include "cards/cards.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "cards/card_ledger.hpp"
#include "foundation/error.hpp"
#include "foundation/folder_listing.hpp"
#include "foundation/format_size.hpp"
#include "foundation/guard.hpp"
#include "foundation/run_context.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

int open_dir(const char* path, int extra_flags) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra_flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

struct SubFolder {
  std::string name;
  dev_t dev;
  ino_t ino;
};

// Reads one folder whole and closes it before going down, so that a deep card never
// holds more than one descriptor open.
void walk(const fs::path& folder, int fd, std::vector<CardFile>& files) {
  std::vector<SubFolder> subfolders;
  {
    FolderListing listing = FolderListing::adopt(fd);
    while (const dirent* entry = listing.next()) {
      const char* name = entry->d_name;
      if (name[0] == '.') continue;
      // Where the listing already tells the type, links and files that are no photo
      // or video cost no status call.
      if (entry->d_type == DT_LNK) continue;
      std::optional<FileKind> kind = media_kind_of_name(name);
      if (entry->d_type == DT_REG && !kind) continue;
      struct stat st;
      if (::fstatat(listing.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        subfolders.push_back({name, st.st_dev, st.st_ino});
      } else if (S_ISREG(st.st_mode) && kind) {
        CardFile file;
        file.path = folder / name;
        file.name = lossy_utf8(name);
        file.size = static_cast<uint64_t>(st.st_size);
        file.modified = st.st_mtime > 0 ? static_cast<int64_t>(st.st_mtime) : 0;
        file.kind = *kind;
        files.push_back(std::move(file));
      }
    }
  }
  for (const SubFolder& sub : subfolders) {
    fs::path path = folder / sub.name;
    int child = open_dir(path.c_str(), O_NOFOLLOW);
    if (child < 0) continue;
    // The folder must still be the one listed: a link put in its place is not entered.
    struct stat st;
    if (::fstat(child, &st) != 0 || st.st_dev != sub.dev || st.st_ino != sub.ino) {
      ::close(child);
      continue;
    }
    walk(path, child, files);
  }
}

// A text whose plain byte order is the order of the path's components compared as
// bytes: separators become NUL, which sorts below every byte a name can hold, and runs
// of separators (and a trailing one) count once, as they do between components.
std::string sort_key(const fs::path& path) {
  const std::string& s = path.native();
  if (s.find("//") == std::string::npos && (s.size() < 2 || s.back() != '/')) {
    std::string key = s;
    std::replace(key.begin(), key.end(), '/', '\0');
    return key;
  }
  std::string key;
  key.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '/') {
      key += s[i];
      continue;
    }
    if (i > 0 && s[i - 1] == '/') continue;
    if (i > 0 && s.find_first_not_of('/', i) == std::string::npos) break;
    key += '\0';
  }
  return key;
}

}  // namespace

CardImportKey card_import_key(const CardFile& file) {
  return fmt::format("{}|{}|{}", file.name, file.size, file.modified);
}

void scan_card(const fs::path& folder, std::vector<CardFile>& files) {
  int fd = open_dir(folder.c_str(), 0);
  if (fd < 0) return;
  walk(folder, fd, files);
}

bool path_bytes_less(const fs::path& a, const fs::path& b) {
  // std::string compares through char_traits<char>, i.e. as unsigned bytes.
  return sort_key(a) < sort_key(b);
}

void sort_scan(std::vector<CardFile>& files) {
  // One key per file instead of two per comparison: the sort is a large part of a scan.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) keys.emplace_back(sort_key(files[i].path), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CardFile> sorted;
  sorted.reserve(files.size());
  for (const auto& k : keys) sorted.push_back(std::move(files[k.second]));
  files = std::move(sorted);
}

std::string card_name(const fs::path& card) { return lossy_utf8(plain_name(card)); }

std::vector<CardSummary> card_summaries(const RunContext& context) {
  CardLedger ledger = read_card_ledger(context.support_dir);
  std::vector<CardSummary> summaries;
  for (const fs::path& card : list_camera_cards(context.volumes_root)) {
    std::vector<CardFile> files;
    scan_card(card, files);
    sort_scan(files);
    CardSummary s;
    s.name = card_name(card);
    s.path = card;
    for (const CardFile& f : files) {
      ++s.files;
      s.bytes += f.size;
      if (is_raw_half(f.kind))
        ++s.raw;
      else if (is_jpeg_half(f.kind))
        ++s.jpeg;
      else if (f.kind == FileKind::Video)
        ++s.video;
      else
        ++s.other_photos;
      if (!ledger.entries.count(card_import_key(f))) {
        ++s.new_files;
        s.new_bytes += f.size;
      }
    }
    s.size = format_size(s.bytes);
    summaries.push_back(std::move(s));
  }
  return summaries;
}

ordered_json cards_json(const std::vector<CardSummary>& cards) {
  ordered_json list = ordered_json::array();
  for (const CardSummary& s : cards) {
    ordered_json o = ordered_json::object();
    o["name"] = s.name;
    o["path"] = path_text(s.path);
    o["files"] = s.files;
    o["raw"] = s.raw;
    o["jpeg"] = s.jpeg;
    o["other_photos"] = s.other_photos;
    o["video"] = s.video;
    o["bytes"] = s.bytes;
    o["size"] = s.size;
    o["new_files"] = s.new_files;
    o["new_bytes"] = s.new_bytes;
    list.push_back(std::move(o));
  }
  return list;
}

fs::path find_card(const fs::path& volumes_root, const std::optional<fs::path>& card) {
  std::vector<fs::path> cards = list_camera_cards(volumes_root);
  if (!card) {
    if (cards.size() == 1) return cards.front();
    if (cards.empty())
      throw Error(
          "No camera card found. Insert the card (or connect the camera) and wait for it to "
          "appear in Finder.");
    std::string names;
    for (const fs::path& c : cards) {
      if (!names.empty()) names += ", ";
      names += path_text(c);
    }
    throw Error(
        fmt::format("More than one camera card is inserted ({}). Choose one with --card.", names));
  }
  std::error_code ec;
  fs::path wanted = fs::canonical(*card, ec);
  if (ec) wanted = *card;
  for (const fs::path& c : cards) {
    fs::path resolved = fs::canonical(c, ec);
    if (ec) continue;
    if (resolved == wanted) return c;
  }
  throw Error(
      fmt::format("{} isn't a mounted camera card (no DCIM folder found).", path_text(*card)));
}

}  // namespace sorvane
