/*
 * Works out which folder is in effect, compares it with Lightroom's own, counts the media files
 * waiting in it and turns the result into JSON. The settings' override wins over Lightroom's
 * preference, and with neither the default status is returned before the disk is looked at. Files
 * are counted only once the folder is known to exist. The current time is passed down as a
 * parameter, so one call measures each file against the same moment.
 */
#include "foundation/watched_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/folder_listing.hpp"
#include "foundation/guard.hpp"
#include "foundation/lightroom.hpp"
#include "foundation/media.hpp"
#include "foundation/settings.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

constexpr int64_t kStuckSeconds = 1800;

// Turns a failed resolution into an empty value, so that a missing folder can't make the status
// call throw.
std::optional<fs::path> resolved_or_none(const fs::path& path) {
  try {
    return resolve_path(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when more than 1800 s lie between `changed` (whole seconds) and `now`.
bool waited_too_long(int64_t changed, const std::timespec& now) {
  // A change time before 1970 or ahead of the clock gives no usable age, so the file counts as
  // waiting but not as stuck.
  if (changed < 0 || changed > now.tv_sec) return false;
  int64_t whole = static_cast<int64_t>(now.tv_sec) - changed;
  // With a change at 1000 s, a clock of exactly 2800 s is not yet too long; one nanosecond later
  // is.
  return whole > kStuckSeconds || (whole == kStuckSeconds && now.tv_nsec > 0);
}

void count_waiting(const fs::path& folder, const std::timespec& now, WatchedFolderStatus& status) {
  FolderListing listing = FolderListing::open(folder);
  while (const dirent* entry = listing.next()) {
    std::string_view name = entry->d_name;
    if (name.starts_with(".")) continue;
    struct stat st {};
    // Looked up relative to the open folder and without following links, so a link fails the
    // regular-file test below. An entry that vanished since it was listed is left out.
    if (::fstatat(listing.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (!media_kind(folder / fs::path(std::string(name)))) continue;
    ++status.waiting;
    if (waited_too_long(static_cast<int64_t>(st.st_ctime), now)) ++status.stuck;
  }
}

}  // namespace

WatchedFolderStatus watched_folder_status(const Settings& settings, const LightroomPrefs& prefs,
                                          const std::timespec& now) {
  WatchedFolderStatus status;
  if (settings.watched_folder) {
    status.path = settings.watched_folder;
    status.source = "override";
  } else if (prefs.watched_folder) {
    status.path = prefs.watched_folder;
    status.source = "lightroom";
  } else {
    return status;
  }
  status.lightroom_path = prefs.watched_folder;

  if (settings.watched_folder && prefs.watched_folder)
    status.mismatch =
        resolved_or_none(*settings.watched_folder) != resolved_or_none(*prefs.watched_folder);

  status.exists = is_folder(*status.path);
  if (status.exists) count_waiting(*status.path, now, status);
  return status;
}

WatchedFolderStatus watched_folder_status(const Settings& settings, const LightroomPrefs& prefs) {
  // The real-time clock, because file change times are counted from the same epoch.
  std::timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return watched_folder_status(settings, prefs, now);
}

ordered_json watched_folder_json(const WatchedFolderStatus& status) {
  ordered_json doc = ordered_json::object();
  doc["path"] = optional_path_json(status.path);
  doc["source"] = status.source;
  doc["lightroom_path"] = optional_path_json(status.lightroom_path);
  doc["exists"] = status.exists;
  doc["mismatch"] = status.mismatch;
  doc["waiting"] = status.waiting;
  doc["stuck"] = status.stuck;
  return doc;
}

}  // namespace sorvane
