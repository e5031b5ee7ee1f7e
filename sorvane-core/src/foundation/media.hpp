#pragma once
// Media kinds by file-name extension, and the RAW+JPEG pair policy.
// Everything here is pure: names only, the file system is never read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings.hpp"

namespace sorvane {

namespace fs = std::filesystem;

// The order is the value's number (0 to 7); a byte outside that range means "no kind"
// where a compact form is needed.
enum class FileKind : uint8_t { Raw = 0, Dng, Jpeg, Heic, Tiff, Png, OtherImage, Video };

// The kind of the last extension of the path's last name, compared after ASCII
// lower-casing; no kind for anything else (xmp, jpe, ".jpg", "a.", "..", "/").
// '.' components and a trailing separator are ignored: "a/IMG.JPG/." is a Jpeg.
// Never fails.
std::optional<FileKind> media_kind(const fs::path& path);
// The same for a plain file name (no separators), without building a path.
std::optional<FileKind> media_kind_of_name(std::string_view name);

// The path's last component when it is a plain name, '.' components and a trailing
// separator ignored ("a/IMG.JPG/." gives "IMG.JPG"); empty for "/", "..", "" and ".".
std::string plain_name(const fs::path& path);

// The extensions of kind Raw, lower case, in a fixed order. Never fails.
const std::vector<std::string>& raw_extensions();

// The RAW half of a pair (Raw, Dng) and the JPEG half (Jpeg, Heic).
bool is_raw_half(FileKind kind);
bool is_jpeg_half(FileKind kind);

// The identity two halves of a pair share: the folder as written (without its last
// component) and the stem as text (invalid UTF-8 as U+FFFD) under Unicode's full
// lower-case mapping, final sigma included. Folders compare component by component,
// so "a//b" and "a/./b" equal "a/b"; nothing is resolved.
struct PairKey {
  fs::path folder;
  std::string stem;
};
bool operator==(const PairKey& a, const PairKey& b);
bool operator<(const PairKey& a, const PairKey& b);

// Never fails.
PairKey pair_key(const fs::path& path);

struct PairSplit {
  std::vector<fs::path> kept;     // in input order
  std::vector<fs::path> dropped;  // in input order
};

// Splits `paths` by the pair policy: with RawOnly the JPEG half of every complete
// pair is dropped, with JpegOnly the RAW half; Both keeps everything. Files of other
// kinds, and files without a kind, are always kept. Every input path lands in
// exactly one list. Never fails.
PairSplit apply_pair_policy(const std::vector<fs::path>& paths, PairPolicy policy);

}  // namespace sorvane
