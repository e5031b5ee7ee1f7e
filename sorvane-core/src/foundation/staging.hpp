#pragma once
// Work folders in the staging folder, durable copies into new files, and moves that
// never overwrite. Everything that writes or removes asks the guard first.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file_digest.hpp"

namespace sorvane {

namespace fs = std::filesystem;
class Guard;

struct CopiedFile {
  fs::path path;       // the destination as the caller passed it
  std::string sha256;  // 64 lower-case hex digits of the bytes copied
  uint64_t bytes = 0;
};

// A new, empty work folder "<label>-<YYYYmmdd-HHMMSS>-<pid>-<attempt>" in the staging
// folder (the first free attempt number). The process holds it (an exclusive lock on the
// folder) until remove_staged removes it or the process ends, so that no sweep takes it
// from under a run whose work in it outlasts the sweep's hour. Throws GuardError or Error.
fs::path new_staging_folder(const Guard& guard, std::string_view label);

// Removes work folders (never plain files) in the staging folder whose own modification
// time is more than 3600 seconds before `now` and that no live run holds (see
// new_staging_folder); returns them in listing order. A folder in `keep` (its path: the
// staging folder joined with its name) is never stale, whatever its age: something still
// relies on what it holds. Never fails: what cannot be listed or removed stays.
std::vector<fs::path> sweep_stale_staging(const Guard& guard, const std::set<fs::path>& keep);
std::vector<fs::path> sweep_stale_staging(const Guard& guard, const std::set<fs::path>& keep,
                                          std::time_t now);

// The resolved path when it lies inside the staging folder (and is not that folder);
// otherwise GuardError BadPath or DeleteOutsideStaging.
fs::path check_in_staging(const Guard& guard, const fs::path& path);

// Removes a staged folder with all it holds, links removed and never followed. A path
// that no longer exists is success; a plain file is the not-a-directory error.
void remove_staged(const Guard& guard, const fs::path& path);

// Whether opening a folder follows a symbolic link at its own name.
enum class FollowLink { No, Yes };

// A folder held by an open descriptor. The operations given one create, read, name and
// flush files relative to that descriptor, so the folder that was opened (and checked) is
// the one written, whatever is renamed or linked in under its path meanwhile.
class OpenFolder {
 public:
  // Throws Error ("can't open folder {}" and the system's reason). With FollowLink::No a
  // link at the folder's own name fails; links further up the path are still followed.
  static OpenFolder open(const fs::path& folder, FollowLink follow);
  // The folder `name` (a plain name) inside `parent`, opened relative to its descriptor,
  // so that a path swapped meanwhile cannot lead elsewhere; its path is the parent's
  // joined with the name. Throws as open().
  static OpenFolder open_at(const OpenFolder& parent, const std::string& name,
                            FollowLink follow);
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();
  int fd() const { return fd_; }
  // The path it was opened by; names of files in it are joined to this in results.
  const fs::path& path() const { return path_; }

 private:
  OpenFolder(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  fs::path path_;
};

// Copies `source` (anywhere) into a new file at `destination`, hashing the bytes as they
// pass, keeping the source's modification time. The bytes go to a hidden temporary
// ".sorvane-partial-<pid>-<n>" in the destination's folder, are flushed to stable storage,
// and only then get the final name by a call that never replaces (a hard link, or the
// no-replace rename where the file system has none); the folder is flushed after that.
// So the name holds the whole copy or nothing, even when the process dies.
// An existing destination (also one that appears meanwhile) is GuardError WouldOverwrite
// and stays untouched; on any failure the temporary is removed.
// With CopyCache::Bypass the copy is written past the system's cache where it can be
// (macOS) and its cached pages are dropped after the flush (Linux), so a read-back that
// verifies it comes from the drive.
// With NameFlush::Caller the folder is not flushed after the naming: for a copy whose name
// nothing relies on across a power cut (a staged copy, moved on from there), or whose
// caller flushes the folder once for many copies before it counts them.
enum class NameFlush { Now, Caller };
CopiedFile copy_new(const Guard& guard, const fs::path& source, const fs::path& destination,
                    CopyCache cache = CopyCache::Keep, NameFlush flush = NameFlush::Now);

// What a copy must pass before it gets its name; a copy that fails never holds a name,
// not even for a moment, and its temporary is removed.
struct CopyCheck {
  // Called once the bytes are flushed, with the temporary's name in the destination
  // folder and the copy's result (its path the name it is to get); throws to fail it.
  std::function<void(const std::string& temporary, const CopiedFile& copy)> verify;
  // Fails the copy with "{source} changed while it was being copied" when the source's
  // size, modification time or change time differ, after the copy and `verify`, from
  // what they were when it was opened.
  bool source_unchanged = false;
};

// How many copies a batch makes side by side: the machine's cores, at most 4 (a card
// reader or a disk gains nothing from more, and a card reader is slowed by many readers).
// While a test has armed the disk-fault seam, the width its rule asks for (one, unless
// the rule decides each call whatever order the calls come in).
size_t copy_workers();

// copy_new to the plain file name `name` in `folder`; the result's path is the folder's
// path joined with the name.
CopiedFile copy_new_at(const Guard& guard, const fs::path& source, const OpenFolder& folder,
                       const std::string& name, CopyCache cache = CopyCache::Keep,
                       NameFlush flush = NameFlush::Now, const CopyCheck& check = {});
// copy_new_at under the first free name for `name` in `folder` (see find_free_name),
// searching again when another process takes the name first. Throws what copy_new_at
// throws, except WouldOverwrite; "no free name for {}" after 10000 taken names.
CopiedFile copy_into_folder(const Guard& guard, const fs::path& source, const OpenFolder& folder,
                            const std::string& name,
                            const std::vector<std::string>& sibling_extensions,
                            CopyCache cache = CopyCache::Keep, NameFlush flush = NameFlush::Now,
                            const CopyCheck& check = {});

// The name's n-th numbered form, as copies taken names get it: the name itself for 0,
// else "-<n>" before its extension ("IMG_0001.CR3", "IMG_0001-1.CR3", ...).
std::string numbered_name(std::string_view file_name, uint64_t n);
// Flushes the folder's names to stable storage (best effort, like the flush after a copy).
void flush_names(const OpenFolder& folder);

// True for the names copy_new gives its temporaries.
bool is_partial_name(std::string_view name);
// Removes the temporaries of copies that died (regular files with partial names, never
// anything else) in `folder`, however young: a copy holds a lock on its temporary while
// it lives, so one whose lock can be taken has no writer left. On a file system without
// such locks only a temporary whose status-change time is more than 3600 seconds before
// `now` goes (the status-change time, because a copy sets the modification time back to
// its source's). Returns the removed paths. Never fails: what cannot be removed stays.
std::vector<fs::path> sweep_stale_partials(const Guard& guard, const fs::path& folder);
std::vector<fs::path> sweep_stale_partials(const Guard& guard, const OpenFolder& folder,
                                           std::time_t now);

// Moves a staged file to `destination` without ever replacing a name: true when moved,
// false when the name is taken (nothing changed, but see below). Within one file system
// a rename that never replaces (a hard link and an unlink where the file system has no
// such rename). Across file systems the bytes go to the hidden name crossing_name(source)
// in the destination folder and are flushed, the staged file is removed, and the copy is
// then given the name, so the file is under a visible name only once it is gone from
// staging. A name taken before the copy gives false with nothing changed; one taken during
// it gives false with the staged file gone and its copy waiting under the hidden name,
// which a call with another name then names. Throws GuardError or Error; a staged file that cannot be removed stays, its
// copy removed.
bool move_no_overwrite(const Guard& guard, const fs::path& source, const fs::path& destination);
// The same into the plain name `name` of an open folder: the link, the copy across file
// systems and its flush are all made relative to the folder's descriptor, so the file
// lands in the folder that was opened (and checked), whatever its path leads to by now.
// The folder's own name entry is not flushed here (see flush_names).
bool move_no_overwrite(const Guard& guard, const fs::path& source, const OpenFolder& folder,
                       const std::string& name);
// The hidden name a move across file systems keeps the copy of `staged` under in the
// destination folder until the staged file is gone: derived from the staged path alone
// (".sorvane-crossing-" and 32 hex digits), so a later run that knows the path can finish
// the move or undo it.
std::string crossing_name(const fs::path& staged);
// Gives the copy waiting under `crossing` in `folder` the name `name`, never replacing
// one: 0, EEXIST when the name is taken, or the system's error.
int name_crossing(const OpenFolder& folder, const std::string& crossing, const std::string& name);

// The staged file's own name, which a move starts its free-name search from; throws
// Error "bad file name" when it is not a plain name in valid UTF-8.
std::string move_name(const fs::path& source);

// The rule every free-name search takes a name by: the first n for which neither
// numbered_name(file_name, n) nor, for each sibling extension s, "base.<s>" or
// "base.<S upper-cased>" (base: that name without its extension) is `taken`.
uint64_t first_free_number(std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions,
                           const std::function<bool(const std::string& name)>& taken);
// Whether that rule allows n itself for `file_name`.
bool number_is_free(std::string_view file_name, const std::vector<std::string>& sibling_extensions,
                    uint64_t n, const std::function<bool(const std::string& name)>& taken);
// A name with the sibling extensions it asks for.
struct NameWithSiblings {
  std::string name;
  std::vector<std::string> siblings;
};
// The first n that the rule allows for every one of `names` at once: the number under
// which files that must share a stem (the halves of a pair) all take their names.
uint64_t first_free_number(const std::vector<NameWithSiblings>& names,
                           const std::function<bool(const std::string& name)>& taken);
// The same against the names in `folder`, and those `also_taken` accepts.
uint64_t first_free_number(const OpenFolder& folder, const std::vector<NameWithSiblings>& names,
                           const std::function<bool(const std::string& name)>& also_taken);

// The first of "stem.ext", "stem-1.ext", "stem-2.ext"... under which nothing exists in
// `folder` (a dangling link counts as something), and for which no sibling
// "base.<s>" / "base.<S upper-cased>" exists either. Never fails.
std::string find_free_name(const fs::path& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions);
std::string find_free_name(const OpenFolder& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions);
// The same, with the names `also_taken` accepts counted as taken as well (names a batch
// has already promised to its earlier files).
std::string find_free_name(const OpenFolder& folder, std::string_view file_name,
                           const std::vector<std::string>& sibling_extensions,
                           const std::function<bool(const std::string& name)>& also_taken);

}  // namespace sorvane
