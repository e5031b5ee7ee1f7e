/*
 * Sorts file names into kinds by extension and decides which half of a RAW and JPEG pair to drop.
 * Each path is first cut by split_path into a cleaned folder and a last name; media_kind looks the
 * name's extension up in one table, and pair_key joins the folder with the lower-cased stem.
 * apply_pair_policy combines both, first recording which halves each key has, then sorting the
 * paths into kept and dropped. The only lasting state is the list of raw extensions, built once.
 */
#include "foundation/media.hpp"

#include <map>
#include <string_view>
#include <utility>

#include "foundation/text.hpp"

namespace sorvane {

namespace {

struct KindRow {
  std::string_view extension;
  FileKind kind;
};

// Entries must be lower case and at most four bytes long, because media_kind_of_name lower-cases
// the extension and rejects longer ones before it searches here. The order of the Raw rows is also
// the order raw_extensions returns.
constexpr KindRow kKinds[] = {
    {"cr2", FileKind::Raw},         {"cr3", FileKind::Raw},        {"crw", FileKind::Raw},
    {"nef", FileKind::Raw},         {"nrw", FileKind::Raw},        {"arw", FileKind::Raw},
    {"srf", FileKind::Raw},         {"sr2", FileKind::Raw},        {"raf", FileKind::Raw},
    {"orf", FileKind::Raw},         {"rw2", FileKind::Raw},        {"pef", FileKind::Raw},
    {"srw", FileKind::Raw},         {"x3f", FileKind::Raw},        {"3fr", FileKind::Raw},
    {"iiq", FileKind::Raw},         {"rwl", FileKind::Raw},        {"erf", FileKind::Raw},
    {"mos", FileKind::Raw},         {"kdc", FileKind::Raw},        {"dng", FileKind::Dng},
    {"jpg", FileKind::Jpeg},        {"jpeg", FileKind::Jpeg},      {"heic", FileKind::Heic},
    {"heif", FileKind::Heic},       {"tif", FileKind::Tiff},       {"tiff", FileKind::Tiff},
    {"png", FileKind::Png},         {"psd", FileKind::OtherImage}, {"gif", FileKind::OtherImage},
    {"webp", FileKind::OtherImage}, {"mov", FileKind::Video},      {"mp4", FileKind::Video},
    {"m4v", FileKind::Video},       {"avi", FileKind::Video},      {"mts", FileKind::Video},
    {"3gp", FileKind::Video},       {"m2ts", FileKind::Video},
};

}  // namespace

const std::vector<std::string>& raw_extensions() {
  // Built on the first call and then shared; initialization of a local static is thread-safe, and
  // the returned reference stays valid until the program exits.
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const KindRow& row : kKinds)
      if (row.kind == FileKind::Raw) out.emplace_back(row.extension);
    return out;
  }();
  return list;
}

namespace {

bool is_skipped_component(const std::string& c) { return c.empty() || c == "."; }

// The folder components and the last name of a path, '.' components and empty ones
// (a trailing or doubled separator) left out. `name` is empty when the last
// component is not a plain name ("/", "..", nothing).
struct Split {
  fs::path folder;
  std::string name;
};

// "/a/./b.JPG/" splits into folder "/a" and name "b.JPG". For "a/.." the folder is "a" and the
// name stays empty, so such a path has no kind.
Split split_path(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : path)
    if (!is_skipped_component(part.native())) parts.push_back(part);
  Split split;
  if (parts.empty()) return split;
  for (size_t i = 0; i + 1 < parts.size(); ++i) split.folder /= parts[i];
  const std::string& last = parts.back().native();
  if (last != ".." && last != "/") split.name = last;
  return split;
}

// Position of the '.' that starts the extension, or npos when the name has none.
size_t extension_dot(std::string_view name) {
  size_t dot = name.rfind('.');
  // A dot in first position marks a hidden file, not an extension, so ".jpg" has none.
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot;
}

}  // namespace

std::optional<FileKind> media_kind(const fs::path& path) {
  return media_kind_of_name(split_path(path).name);
}

std::optional<FileKind> media_kind_of_name(std::string_view name) {
  size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  // "a." has a dot but nothing after it and ends here. The length limit skips the table search for
  // anything longer than its longest entry.
  if (ext.empty() || ext.size() > 4 || !is_valid_utf8(ext)) return std::nullopt;
  std::string lower = ascii_lower(ext);
  for (const KindRow& row : kKinds)
    if (row.extension == lower) return row.kind;
  return std::nullopt;
}

std::string plain_name(const fs::path& path) { return split_path(path).name; }

bool is_raw_half(FileKind kind) { return kind == FileKind::Raw || kind == FileKind::Dng; }
bool is_jpeg_half(FileKind kind) { return kind == FileKind::Jpeg || kind == FileKind::Heic; }

bool operator==(const PairKey& a, const PairKey& b) {
  return a.stem == b.stem && a.folder == b.folder;
}

// Must agree with operator==, because the map in apply_pair_policy finds the two halves of a pair
// through this order alone.
bool operator<(const PairKey& a, const PairKey& b) {
  int c = a.folder.compare(b.folder);
  if (c != 0) return c < 0;
  return a.stem < b.stem;
}

PairKey pair_key(const fs::path& path) {
  Split split = split_path(path);
  PairKey key;
  key.folder = std::move(split.folder);
  size_t dot = extension_dot(split.name);
  // Without an extension the position is npos and substr takes the whole name. "IMG_1.CR2" and
  // "img_1.jpg" in the same folder both give the stem "img_1".
  std::string_view stem = std::string_view(split.name).substr(0, dot);
  key.stem = unicode_lower(stem);
  return key;
}

// With RawOnly, "a/1.JPG", "a/1.CR2" and "a/2.JPG" give key 1 both halves and key 2 only the JPEG
// one, so "a/1.JPG" is dropped and "a/2.JPG" kept.
PairSplit apply_pair_policy(const std::vector<fs::path>& paths, PairPolicy policy) {
  PairSplit split;
  if (policy == PairPolicy::Both) {
    split.kept = paths;
    return split;
  }
  if (paths.empty()) return split;

  struct Halves {
    bool raw = false;
    bool jpeg = false;
  };
  struct Seen {
    std::optional<FileKind> kind;
    PairKey key;
  };
  // Holds one entry per input path at the same index, files without a kind included, since the
  // second loop reads both lists by position.
  std::vector<Seen> seen;
  seen.reserve(paths.size());
  std::map<PairKey, Halves> halves;
  // A full pass is needed before anything is dropped, because the partner of a file may come later
  // in the input.
  for (const fs::path& path : paths) {
    Seen s{media_kind(path), {}};
    if (s.kind) {
      s.key = pair_key(path);
      Halves& h = halves[s.key];
      // Other kinds set neither flag, so "1.tif" beside "1.jpg" never completes a pair.
      if (is_raw_half(*s.kind)) h.raw = true;
      if (is_jpeg_half(*s.kind)) h.jpeg = true;
    }
    seen.push_back(std::move(s));
  }

  for (size_t i = 0; i < paths.size(); ++i) {
    const Seen& s = seen[i];
    bool drop = false;
    if (s.kind) {
      // Both has already returned, so whatever is not RawOnly here is JpegOnly.
      bool half = policy == PairPolicy::RawOnly ? is_jpeg_half(*s.kind) : is_raw_half(*s.kind);
      if (half) {
        auto it = halves.find(s.key);
        // A half goes only if its partner is present, so no picture loses its last half. If a key
        // has both a JPG and a HEIC next to the RAW file, RawOnly drops both.
        drop = it != halves.end() && it->second.raw && it->second.jpeg;
      }
    }
    (drop ? split.dropped : split.kept).push_back(paths[i]);
  }
  return split;
}

}  // namespace sorvane
