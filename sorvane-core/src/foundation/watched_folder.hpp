#pragma once
// Which folder photos are delivered to (the settings' override, else Lightroom's own
// Auto Import folder), whether the two disagree, and how many photos wait in it.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/json_output.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct Settings;
struct LightroomPrefs;

struct WatchedFolderStatus {
  std::optional<fs::path> path;            // the folder in effect, as stored (not resolved)
  std::string source = "none";             // "override", "lightroom" or "none"
  std::optional<fs::path> lightroom_path;  // Lightroom's own watched folder, whatever the override
  bool exists = false;                     // `path` names a folder (links followed)
  // An override is set, Lightroom has a folder, and the two resolve to different folders
  // (a side that cannot be resolved counts as no folder; two such sides are equal).
  bool mismatch = false;
  uint64_t waiting = 0;  // photo and video files directly in the folder (no dot names, no links)
  uint64_t stuck = 0;    // those whose status-change time is more than 1800 s in the past
};

// Reads the file system and the clock; never fails and writes nothing. Without a
// folder in effect: exists and mismatch false, counts 0.
WatchedFolderStatus watched_folder_status(const Settings& settings, const LightroomPrefs& prefs);
// The same with the current time given instead of read from the clock.
WatchedFolderStatus watched_folder_status(const Settings& settings, const LightroomPrefs& prefs,
                                          const std::timespec& now);

// The members path, source, lightroom_path, exists, mismatch, waiting, stuck in this
// order; an absent path is null, a path that is not UTF-8 shows U+FFFD.
ordered_json watched_folder_json(const WatchedFolderStatus& status);

}  // namespace sorvane
