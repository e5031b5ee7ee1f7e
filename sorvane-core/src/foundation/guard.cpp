/*
 * Decides which paths may be written and carries out folder creation and atomic file replacement
 * under those decisions. A path is first resolved to its real location, then compared component by
 * component with the protected places and after that with the allowed ones, so protection wins
 * where both match. Guard::create fills these lists from the run context, and allow_folder and
 * protect_root extend them later. ensure_dir and write_atomic both go through check_write before
 * touching the disk. A refusal is thrown as a GuardError carrying the path as the caller gave it.
 */
#include "foundation/guard.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "foundation/fd_write.hpp"
#include "foundation/platform.hpp"
#include "foundation/run_context.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

const char* kind_name(GuardError::Kind kind) {
  switch (kind) {
    case GuardError::Kind::OutsideAllowed:
      return "OutsideAllowed";
    case GuardError::Kind::Protected:
      return "Protected";
    case GuardError::Kind::WouldOverwrite:
      return "WouldOverwrite";
    case GuardError::Kind::DeleteOutsideStaging:
      return "DeleteOutsideStaging";
    case GuardError::Kind::BadPath:
      return "BadPath";
  }
  return "Unknown";
}

// The sentence is picked at run time, so fmt::runtime is needed in place of a format string
// checked at compile time. The path goes in as an argument, so braces in a file name are not read
// as placeholders.
std::string refusal_text(GuardError::Kind kind, const fs::path& path) {
  const char* sentence = "";
  switch (kind) {
    case GuardError::Kind::OutsideAllowed:
      sentence = "refusing to write outside the folders this tool may use: {}";
      break;
    case GuardError::Kind::Protected:
      sentence =
          "refusing to touch a protected item (Photos library, Lightroom catalog or camera "
          "card): {}";
      break;
    case GuardError::Kind::WouldOverwrite:
      sentence = "refusing to overwrite an existing file: {}";
      break;
    case GuardError::Kind::DeleteOutsideStaging:
      sentence = "refusing to delete anything outside the tool's own staging folder: {}";
      break;
    case GuardError::Kind::BadPath:
      sentence = "path must be absolute and plain (no '..'): {}";
      break;
  }
  return fmt::format(fmt::runtime(sentence), path_text(path));
}

// True for an ordinary name only. Anything else has a meaning of its own in a path and cannot be
// set aside and appended again later, as resolve_path and Guard::resolve do.
bool is_plain_name(const fs::path& c) {
  return !c.empty() && c != "." && c != ".." && c != "/" && !c.has_root_directory();
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

void make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    throw Error::from_errno(ec.value(), "can't create folder " + path_text(folder));
  }
}

// A rename is only durable once the folder holding the new name is flushed too.
// Best effort: some file systems refuse to sync a folder, and the data itself is safe.
void flush_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  platform::full_fsync(fd);
  ::close(fd);
}

}  // namespace

GuardError::GuardError(Kind kind, fs::path path)
    : Error(refusal_text(kind, path)), kind_(kind), path_(std::move(path)) {}

// Quotes and backslashes in the path get a backslash in front, so the closing quote stays
// unambiguous: a Protected refusal of /a"b gives Protected("/a\"b").
std::string GuardError::debug_form() const {
  std::string quoted = "\"";
  for (char c : lossy_utf8(path_.native())) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return fmt::format("{}({})", kind_name(kind_), quoted);
}

// Gives the real location of a path whose last parts may not exist yet. Names are taken off the
// end until fs::canonical accepts what is left, then put back. With only /a/b present,
// /a/b/new/x.txt sets aside x.txt and then new, and the result is the canonical /a/b followed by
// new/x.txt.
fs::path resolve_path(const fs::path& path) {
  if (path.empty() || !path.has_root_directory() || path.native()[0] != '/') {
    throw GuardError(GuardError::Kind::BadPath, path);
  }
  std::vector<fs::path> parts;
  for (const fs::path& c : path) {
    if (!c.empty()) parts.push_back(c);
  }
  std::vector<fs::path> missing;  // the name collected last comes first in the result
  for (;;) {
    fs::path work;
    for (const fs::path& c : parts) work /= c;
    std::error_code ec;
    fs::path canonical = fs::canonical(work, ec);
    if (!ec) {
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) canonical /= *it;
      return canonical;
    }
    if (parts.empty()) throw GuardError(GuardError::Kind::BadPath, path);
    const fs::path last = parts.back();
    // A "." adds nothing and is dropped. A ".." is fine inside the part that canonical resolves,
    // but one reached here follows something that could not be resolved, so its target is unknown
    // and the path is refused: /a/gone/../x fails when /a/gone does not exist.
    if (last == ".") {
      parts.pop_back();
    } else if (is_plain_name(last)) {
      missing.push_back(last);
      parts.pop_back();
    } else {
      throw GuardError(GuardError::Kind::BadPath, path);
    }
  }
}

// Ignores letter case. Library names must end with their suffix, but the Lightroom catalog and
// data markers count anywhere in the name, so companions such as Trip.lrcat-journal are protected
// too.
ProtectedName protected_name(std::string_view name) {
  const std::string lower = unicode_lower(name);
  if (ends_with(lower, ".photoslibrary") || ends_with(lower, ".photolibrary"))
    return ProtectedName::PhotosLibrary;
  if (ends_with(lower, ".aplibrary")) return ProtectedName::ApertureLibrary;
  if (ends_with(lower, ".lrlibrary") || lower.find(".lrcat") != std::string::npos ||
      lower.find(".lrdata") != std::string::npos)
    return ProtectedName::Lightroom;
  return ProtectedName::None;
}

bool has_protected_component(const fs::path& path) {
  for (const fs::path& c : path) {
    if (is_plain_name(c) && protected_name(c.native()) != ProtectedName::None) return true;
  }
  return false;
}

// Drops empty components and ".", so /a/./b/ and /a/b compare equal. A ".." is kept as it stands
// and links are not followed, so callers should compare resolved paths.
std::vector<fs::path> plain_components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& c : path) {
    if (c.empty() || c == ".") continue;
    out.push_back(c);
  }
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return plain_components(a) == plain_components(b);
}

// Compares whole components, not text: /a/bc is not inside /a/b. A folder counts as inside itself.
bool path_inside(const fs::path& path, const fs::path& folder) {
  const std::vector<fs::path> p = plain_components(path);
  const std::vector<fs::path> f = plain_components(folder);
  if (f.size() > p.size()) return false;
  return std::equal(f.begin(), f.end(), p.begin());
}

// A card is a volume with a folder named dcim, in any letter case, at its top level. Volumes that
// cannot be listed are skipped, and a root that cannot be opened gives an empty list. The result
// is sorted because directory order is unspecified.
std::vector<fs::path> list_camera_cards(const fs::path& volumes_root) {
  std::vector<fs::path> cards;
  std::error_code ec;
  fs::directory_iterator volumes(volumes_root, ec);
  if (ec) return cards;
  for (fs::directory_iterator end; volumes != end; volumes.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // A link in the volumes root (the start-up volume's) is never a card.
    if (!volumes->is_directory(type_ec) || volumes->is_symlink(type_ec)) continue;
    const fs::path volume = volumes_root / volumes->path().filename();
    std::error_code list_ec;
    fs::directory_iterator inside(volume, list_ec);
    if (list_ec) continue;
    bool card = false;
    for (fs::directory_iterator end2; !card && inside != end2; inside.increment(list_ec)) {
      if (list_ec) break;
      if (ascii_lower(inside->path().filename().native()) != "dcim") continue;
      std::error_code dcim_ec;
      card = fs::is_directory(inside->path(), dcim_ec);
    }
    if (card) cards.push_back(volume);
  }
  std::sort(cards.begin(), cards.end());
  return cards;
}

// Remembers resolved parent folders by the text they were asked for. Device and inode tell whether
// that text still leads to the same folder. The mutex is needed because the const check methods
// also update the map.
struct Guard::ResolvedFolders {
  struct Entry {
    dev_t device;
    ino_t inode;
    fs::path resolved;
  };
  std::mutex mutex;
  std::map<std::string, Entry> folders;
};

// Gives the same kind of answer as resolve_path, but reuses the parent folder's result when many
// files go into one folder. The shortcut needs an existing parent and a plain last name; other
// paths take the full route.
fs::path Guard::resolve(const fs::path& path) const {
  const fs::path name = path.filename();
  const fs::path folder = path.parent_path();
  if (!resolved_ || !is_plain_name(name) || folder.empty() || !path.has_root_directory())
    return resolve_path(path);
  struct stat folder_st;
  if (::stat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode))
    return resolve_path(path);
  // A link at the name itself is resolved in full, as canonical would.
  struct stat name_st;
  if (::lstat(path.c_str(), &name_st) == 0 && S_ISLNK(name_st.st_mode)) return resolve_path(path);
  {
    std::lock_guard lock(resolved_->mutex);
    auto it = resolved_->folders.find(folder.native());
    // The same folder as when it was resolved; one swapped in meanwhile is resolved anew.
    if (it != resolved_->folders.end() && it->second.device == folder_st.st_dev &&
        it->second.inode == folder_st.st_ino)
      return it->second.resolved / name;
  }
  // Resolved without holding the lock, so slow disk access does not block other threads. Two
  // threads may both resolve the same folder; the later store simply replaces the earlier one.
  const fs::path resolved_folder = resolve_path(folder);
  {
    std::lock_guard lock(resolved_->mutex);
    resolved_->folders[folder.native()] = {folder_st.st_dev, folder_st.st_ino, resolved_folder};
  }
  return resolved_folder / name;
}

Guard Guard::create(const RunContext& context) {
  Guard guard;
  guard.resolved_ = std::make_shared<ResolvedFolders>();
  const fs::path staging = context.support_dir / "staging";
  // A relative support folder would make the staging folder wherever we happen to run.
  if (!context.support_dir.has_root_directory()) {
    throw GuardError(GuardError::Kind::BadPath, staging);
  }
  // Made directly, not through ensure_dir, because the allowed lists are still empty and would
  // refuse it.
  make_folders(staging);
  guard.staging_dir_ = resolve_path(staging);
  guard.allowed_trees_ = {guard.staging_dir_, resolve_path(context.support_dir)};
  // The log is allowed as a single file, so its neighbours gain no permission from it.
  guard.allowed_files_ = {resolve_path(context.log_file)};
  for (const fs::path& card : list_camera_cards(context.volumes_root)) {
    try {
      guard.protected_roots_.push_back(resolve_path(card));
    } catch (const GuardError&) {
      // A card that vanished while we looked cannot be written to either.
    }
  }
  return guard;
}

fs::path Guard::check_write(const fs::path& path) const {
  const fs::path resolved = resolve(path);
  // Tested on the resolved path, so a link with a harmless name that leads into a protected
  // library is still refused.
  if (has_protected_component(resolved)) throw GuardError(GuardError::Kind::Protected, path);
  for (const fs::path& root : protected_roots_) {
    if (path_inside(resolved, root)) throw GuardError(GuardError::Kind::Protected, path);
  }
  for (const fs::path& file : allowed_files_) {
    if (same_path(resolved, file)) return resolved;
  }
  for (const fs::path& tree : allowed_trees_) {
    if (path_inside(resolved, tree)) return resolved;
  }
  throw GuardError(GuardError::Kind::OutsideAllowed, path);
}

void Guard::ensure_dir(const fs::path& path) const {
  check_write(path);
  make_folders(path);
}

void Guard::write_atomic(const fs::path& path, std::string_view bytes) const {
  check_write(path);
  const fs::path folder = path.parent_path();
  if (!folder.empty()) make_folders(folder);
  // Kept in the same folder because rename cannot cross file systems. For settings.json and
  // process 4242 the name is settings.tmp-4242.
  fs::path temporary = path;
  temporary.replace_extension("tmp-" + std::to_string(::getpid()));
  // The temporary needs permission of its own: a path allowed only through allowed_files_ passes
  // the first check and is refused here.
  check_write(temporary);

  // Exclusive and without following links: a link planted at the temporary name must
  // not lead our bytes anywhere, and a leftover file must not be mixed with ours.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  // Thrown before the try block, so a file already at the temporary name is not removed by the
  // cleanup below.
  if (fd < 0) {
    throw Error::from_errno(errno, "can't create temporary file " + path_text(temporary));
  }
  try {
    write_all_or_throw(fd, bytes, temporary);
    // Flushed before the rename, or a power cut could leave the new name holding nothing.
    if (int err = platform::full_fsync(fd)) {
      throw Error::from_errno(err, "can't flush " + path_text(temporary));
    }
    int rc = ::close(fd);
    // Cleared even when close failed, so that the handler does not close a number that may by then
    // belong to another thread's file.
    fd = -1;
    if (rc != 0) throw Error::from_errno(errno, "can't close " + path_text(temporary));
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      throw Error::from_errno(errno, "can't replace " + path_text(path));
    }
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  flush_folder(folder);
}

// Adds a tree that check_write will accept. A root protected afterwards still takes precedence
// over it, since check_write looks at protected roots first.
void Guard::allow_folder(const fs::path& folder) {
  const fs::path resolved = resolve_path(folder);
  if (has_protected_component(resolved)) throw GuardError(GuardError::Kind::Protected, folder);
  for (const fs::path& root : protected_roots_) {
    if (path_inside(resolved, root)) throw GuardError(GuardError::Kind::Protected, folder);
  }
  allowed_trees_.push_back(resolved);
}

// Expects a path already resolved: it is stored as given and compared with resolved paths, so one
// that goes through a link would not match.
void Guard::protect_root(const fs::path& resolved_folder) {
  protected_roots_.push_back(resolved_folder);
}

}  // namespace sorvane
