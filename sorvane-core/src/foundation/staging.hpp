#pragma once
// Work folders in the staging folder, durable copies into new files, and moves that
// never overwrite. Every operation but the comparisons asks the guard first.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

namespace fs = std::filesystem;
class Guard;

struct CopiedFile {
  fs::path path;       // the destination as the caller passed it
  std::string sha256;  // 64 lower-case hex digits of the bytes copied
  uint64_t bytes = 0;
};

struct FileDigest {
  uint64_t bytes = 0;
  std::string sha256;
};

// A new, empty work folder "<label>-<YYYYmmdd-HHMMSS>-<pid>-<attempt>" in the staging
// folder (the first free attempt number). Throws GuardError or Error.
fs::path new_staging_folder(const Guard& guard, std::string_view label);

// Removes work folders (never plain files) in the staging folder whose own modification
// time is more than 3600 seconds before `now`; returns them in listing order. Never fails:
// what cannot be listed or removed stays.
std::vector<fs::path> sweep_stale_staging(const Guard& guard);
std::vector<fs::path> sweep_stale_staging(const Guard& guard, std::time_t now);

// The resolved path when it lies inside the staging folder (and is not that folder);
// otherwise GuardError BadPath or DeleteOutsideStaging.
fs::path check_in_staging(const Guard& guard, const fs::path& path);

// Removes a staged folder with all it holds, links removed and never followed. A path
// that no longer exists is success; a plain file is the not-a-directory error.
void remove_staged(const Guard& guard, const fs::path& path);

// Copies `source` (anywhere) into a file created new at `destination`, hashing the bytes
// as they pass, keeping the source's modification time, flushed to stable storage before
// it returns. An existing destination is GuardError WouldOverwrite and stays untouched;
// on any other failure the partial destination is removed.
// With CopyCache::Bypass the copy is written past the system's cache where it can be
// (macOS) and its cached pages are dropped after the flush (Linux), so a read-back that
// verifies it comes from the drive.
enum class CopyCache { Keep, Bypass };
CopiedFile copy_new(const Guard& guard, const fs::path& source, const fs::path& destination,
                    CopyCache cache = CopyCache::Keep);

// Moves a staged file to `destination` without ever replacing a name: true when moved,
// false when the name is taken (nothing changed). Within one file system a hard link and
// an unlink; across file systems the bytes go to a hidden temporary name in the
// destination folder, are flushed, and are then linked to the name, so the file appears
// there whole or not at all. Throws GuardError or Error; when the source cannot be
// removed afterwards the error is thrown and the file exists at both places.
bool move_no_overwrite(const Guard& guard, const fs::path& source, const fs::path& destination);

// Moves a staged file into `folder` under the first free name (see find_free_name),
// searching again when another process takes the name first. Returns the final path.
fs::path move_into_folder(const Guard& guard, const fs::path& source, const fs::path& folder,
                          const std::vector<std::string>& sibling_extensions);

// The first of "stem.ext", "stem-1.ext", "stem-2.ext"... under which nothing exists in
// `folder` (a dangling link counts as something), and for which no sibling
// "base.<s>" / "base.<S upper-cased>" exists either. Never fails.
std::string find_free_name(const fs::path& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions);

// Byte-for-byte comparison; throws Error when a file cannot be opened or read.
// With CopyCache::Bypass the files are read past the system's cache where it can be
// (macOS) and their clean cached pages are dropped first (Linux), so the bytes come
// from the drive.
bool files_identical(const fs::path& a, const fs::path& b, CopyCache cache = CopyCache::Keep);
// Size and SHA-256 (64 lower-case hex digits) of a file; throws Error on I/O failure.
// CopyCache::Bypass reads from the drive as files_identical does.
FileDigest sha256_file(const fs::path& path, CopyCache cache = CopyCache::Keep);

}  // namespace sorvane
