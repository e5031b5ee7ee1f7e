#pragma once
// The file-safety guard: every write, folder creation, copy, move and delete of the
// helper asks it first, with the fully resolved path. Refusals are GuardErrors.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;

class GuardError : public Error {
 public:
  enum class Kind { OutsideAllowed, Protected, WouldOverwrite, DeleteOutsideStaging, BadPath };
  GuardError(Kind kind, fs::path path);
  Kind kind() const { return kind_; }
  // The path the caller passed, before resolution.
  const fs::path& path() const { return path_; }
  // "OutsideAllowed(\"/x\")" and so on.
  std::string debug_form() const;

 private:
  Kind kind_;
  fs::path path_;
};

// Canonical form of a path that may not exist yet; throws GuardError BadPath.
fs::path resolve_path(const fs::path& path);
// What a single name marks as protected, compared after Unicode lower-casing (invalid
// UTF-8 as U+FFFD): a Photos library (".photoslibrary", ".photolibrary"), an Aperture
// library (".aplibrary"), or Lightroom's own data (".lrlibrary", and any name holding
// ".lrcat" or ".lrdata": catalogs with their -wal, lock and data companions, previews).
// The one list every safety rule of the helper reads. Never fails.
enum class ProtectedName { None, PhotosLibrary, ApertureLibrary, Lightroom };
ProtectedName protected_name(std::string_view name);
// True when a component is a protected name.
bool has_protected_component(const fs::path& path);
// Folders directly under the volumes root that hold a "DCIM" folder, sorted.
std::vector<fs::path> list_camera_cards(const fs::path& volumes_root);
// The path's components without the empty and "." elements that separators leave; the
// root "/" stays, so a relative path never matches an absolute one.
std::vector<fs::path> plain_components(const fs::path& path);
// True when both paths have the same components: repeated and trailing separators and
// "." components do not matter, ".." is an ordinary component. Reads nothing on disk.
bool same_path(const fs::path& a, const fs::path& b);
// True when `path` is inside `folder` component by component (a folder is inside itself).
bool path_inside(const fs::path& path, const fs::path& folder);

class Guard {
 public:
  // Creates the staging folder and the allowed lists. Throws GuardError for a support
  // folder that is not absolute, and Error with the system's reason when the staging
  // folder can't be created.
  static Guard create(const RunContext& context);

  // The resolved path when writing `path` is allowed; throws GuardError.
  fs::path check_write(const fs::path& path) const;
  // resolve_path(path), with the folder holding it resolved once per run: later paths in
  // the same folder cost a look at that folder (it must still be the same one) and at the
  // new name (a link there is resolved in full). Safe to call from several threads.
  fs::path resolve(const fs::path& path) const;
  // check_write, then create the folder with all missing ancestors.
  void ensure_dir(const fs::path& path) const;
  // Replaces a small file whole through a temporary beside it.
  void write_atomic(const fs::path& path, std::string_view bytes) const;
  void allow_folder(const fs::path& folder);
  void protect_root(const fs::path& resolved_folder);

  const fs::path& staging_dir() const { return staging_dir_; }
  const std::vector<fs::path>& allowed_trees() const { return allowed_trees_; }
  const std::vector<fs::path>& allowed_files() const { return allowed_files_; }
  const std::vector<fs::path>& protected_roots() const { return protected_roots_; }

 private:
  Guard() = default;
  fs::path staging_dir_;
  std::vector<fs::path> allowed_trees_;
  std::vector<fs::path> allowed_files_;
  std::vector<fs::path> protected_roots_;
  struct ResolvedFolders;
  std::shared_ptr<ResolvedFolders> resolved_;
};

}  // namespace sorvane
