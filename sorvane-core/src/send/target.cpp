/*
 * Works out where a send goes and refuses places that must not receive copies. send_target takes
 * the folder from the settings and Lightroom's preferences, creates it if it is missing, opens it
 * and returns it with its guard and catalog note. Two kinds of check protect it: a path test
 * before anything is created, and check_watched_dir, which tests the folder actually opened by
 * device and inode. The destination functions turn the result into report data.
 */
#include "send/target.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/error.hpp"
#include "foundation/log.hpp"
#include "foundation/run_context.hpp"
#include "foundation/settings.hpp"
#include "foundation/text.hpp"
#include "foundation/watched_folder.hpp"

namespace sorvane {

const char* const kAutoImportHowTo =
    "In Lightroom Classic choose File > Auto Import > Auto Import Settings. Click Choose next "
    "to Watched Folder and pick an empty folder (for example a new folder Pictures > Lightroom "
    "Auto Import). Pick the destination and import options, then turn on File > Auto Import > "
    "Enable Auto Import.";

namespace {

constexpr const char* kAppDisplayName = "VEK Kestrune";

// Device and inode together name one folder whatever path led to it, so links and different
// spellings compare equal.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity& o) const { return device == o.device && inode == o.inode; }
};

// stat follows links, so this is the identity of what the path leads to; a path that cannot be
// examined gives nullopt.
std::optional<Identity> identity_of(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// The opened folder and each folder above it up to the root, itself first, found through
// the descriptors, never through a path.
std::vector<Identity> ancestry(int fd) {
  std::vector<Identity> out;
  // Opens a descriptor of its own, so the closing in the loop leaves the caller's fd open.
  int current = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int depth = 0; current >= 0 && depth < 4096; ++depth) {
    struct stat st;
    if (::fstat(current, &st) != 0) break;
    const Identity here{st.st_dev, st.st_ino};
    if (!out.empty() && out.back() == here) break;  // ".." of the root is the root
    out.push_back(here);
    // The parent is opened through the current folder, so it must come before the close. A failed
    // open makes current negative, which ends the loop.
    const int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(current);
    current = parent;
  }
  // Leaving the loop by a break or at the depth limit still has a folder open; this closes it.
  if (current >= 0) ::close(current);
  return out;
}

bool is_folder(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Error support_folder_refusal(const fs::path& folder) {
  return Error(fmt::format(
      "The watched folder {} can't be inside the helper's support folder, where work folders "
      "are cleared away.",
      path_text(folder)));
}

// The support folder holds the staging folder that every run sweeps: photos delivered
// there could be cleared away. A path that does not resolve is left to the guard's refusal.
void refuse_support_folder(const RunContext& context, const fs::path& folder) {
  // If either path does not resolve, inside stays false and no error is thrown here.
  bool inside = false;
  try {
    inside = path_inside(resolve_path(folder), resolve_path(context.support_dir));
  } catch (const GuardError&) {
  }
  if (inside) throw support_folder_refusal(folder);
}

}  // namespace

SendTarget send_target(const RunContext& context, const Settings& settings, Force force) {
  const LightroomPrefs prefs = read_lightroom_prefs(context);
  const WatchedFolderStatus status = watched_folder_status(settings, prefs);
  if (!status.path) {
    throw Error(fmt::format(
        "Lightroom Classic's Auto Import isn't set up yet, so there's nowhere to send photos. {}",
        kAutoImportHowTo));
  }
  const fs::path& folder = *status.path;
  // Force::Yes skips only this refusal; the support folder and protected root checks still apply.
  if (status.mismatch && force == Force::No) {
    throw Error(fmt::format(
        "Lightroom is watching {} but {} is set to send to {}. Change one so they match "
        "(Settings > Watched folder), or Lightroom won't see the photos.",
        status.lightroom_path ? path_text(*status.lightroom_path) : std::string(), kAppDisplayName,
        path_text(folder)));
  }

  // Must come before the folder is created below, or a refused send could leave a new folder
  // inside the support folder.
  refuse_support_folder(context, folder);

  if (!is_folder(folder)) {
    Guard creator = Guard::create(context);
    creator.allow_folder(folder);
    creator.ensure_dir(folder);
    append_log(context.log_file, LogLevel::Info,
               fmt::format("created watched folder {}", path_text(folder)));
  }

  // A new guard, separate from the one used for creating; this one moves into the target and
  // serves the rest of the send.
  Guard guard = Guard::create(context);
  guard.allow_folder(folder);
  // Opened by its resolved path, so that a watched folder reached through a link keeps
  // working, and without following a link at that name: one swapped in now fails the open.
  OpenFolder watched_dir = OpenFolder::open(resolve_path(folder), FollowLink::No);

  std::optional<CatalogRef> catalog;
  std::string note =
      "Going into whichever catalog Lightroom Classic opens next (it hasn't recorded one yet).";
  if (prefs.catalog_to_load) {
    catalog = describe_catalog(*prefs.catalog_to_load);
    note = fmt::format("Going into the Lightroom catalog: {}", catalog->name);
  }
  const bool running = is_lightroom_running(context);
  // Filled by position, so the order must match SendTarget's fields. The note was built from the
  // catalog's name before catalog is moved away.
  SendTarget target{folder,           std::move(note),  std::move(catalog),
                    running,          std::move(guard), std::move(watched_dir)};
  // Comes last because it needs the opened folder: the path may have led elsewhere when it was
  // tested earlier.
  check_watched_dir(target, context);
  return target;
}

void check_watched_dir(const SendTarget& target, const RunContext& context) {
  const std::vector<Identity> chain = ancestry(target.watched_dir.fd());
  if (chain.empty())
    throw Error::from_errno(errno, "can't examine " + path_text(target.watched_folder));
  // An identity that could not be read matches nothing.
  auto in_chain = [&](const std::optional<Identity>& id) {
    return id && std::find(chain.begin(), chain.end(), *id) != chain.end();
  };
  for (const fs::path& card : target.guard.protected_roots()) {
    const std::optional<Identity> root = identity_of(card);
    // A root whose device differs from its parent's is a mounted volume. If the root is on device
    // 5 and its parent on device 1, a watched folder on device 5 is refused even when the root is
    // not among its ancestors. With equal devices, only the ancestry decides.
    const std::optional<Identity> above = identity_of(card.parent_path());
    // A card is a volume of its own on a Mac: all of its device is the card.
    const bool own_volume = root && above && root->device != above->device;
    if (in_chain(root) || (own_volume && chain.front().device == root->device))
      throw GuardError(GuardError::Kind::Protected, target.watched_folder);
  }
  // The same rule as refuse_support_folder, but tested on the opened folder, so it also holds
  // where the paths did not resolve.
  if (in_chain(identity_of(context.support_dir)))
    throw support_folder_refusal(target.watched_folder);
}

Destination destination_of(const SendTarget& target) {
  return Destination{target.watched_folder, target.catalog, target.lightroom_running,
                     target.catalog_note};
}

ordered_json destination_json(const Destination& destination) {
  ordered_json doc;
  doc["watched_folder"] = path_text(destination.watched_folder);
  // Null when Lightroom has recorded no catalog, so the key is present either way.
  doc["catalog"] =
      destination.catalog ? catalog_ref_json(*destination.catalog) : ordered_json(nullptr);
  doc["lightroom_running"] = destination.lightroom_running;
  doc["catalog_note"] = destination.catalog_note;
  return doc;
}

}  // namespace sorvane
