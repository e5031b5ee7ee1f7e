#pragma once
// The catalog the checkup looks at (its companions, sizes and sync service) and the
// drives that matter (free space from df, kind from diskutil).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/report.hpp"
#include "foundation/lightroom.hpp"
#include "foundation/plist.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;

// The four paths next to a catalog file. Pure path arithmetic: no file is touched.
struct CatalogCompanions {
  fs::path previews;        // "<stem> Previews.lrdata"
  fs::path smart_previews;  // "<stem> Smart Previews.lrdata"
  fs::path lock;            // "<name>.lock"
  fs::path wal;             // "<name>-wal"
};
CatalogCompanions catalog_companion_paths(const fs::path& catalog);

// Finder's iCloud Drive syncing of Desktop and Documents.
struct ICloudFlags {
  bool desktop_synced = false;
  bool documents_synced = false;
};
// From the exported Finder preferences (may be null): both false unless iCloud Drive is
// on (its key missing, true or 1) and the folder's key is true or 1.
ICloudFlags icloud_flags(const PlistValue* finder_prefs);
// `defaults export <finder_domain> -` read as above. Never fails.
ICloudFlags read_icloud_flags(const RunContext& context);

// The catalog to open when it is a regular file, else the first recent one that is,
// else the catalog to open even though it is missing; nothing without any.
std::optional<fs::path> choose_catalog(const LightroomPrefs& prefs);

// The sync service whose folder holds the catalog ("iCloud Drive", "Dropbox", ...), by
// its canonical path (or the path as given when that fails); nothing when none.
std::optional<std::string> cloud_service(const fs::path& catalog, const fs::path& home,
                                         ICloudFlags flags);

// Every CatalogInfo field for the chosen catalog. Never fails.
CatalogInfo probe_catalog(const LightroomPrefs& prefs, const fs::path& home, ICloudFlags flags);

// What one `df -Pk` data line tells: sizes in bytes, the mount folder and whether the
// device names a network share. Nothing unless the second line has at least six words
// and its total and available columns are whole numbers whose byte counts fit 64 bits.
struct DfFigures {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;
  std::string mount;
  bool network_device = false;
};
std::optional<DfFigures> parse_df_figures(std::string_view df_output);

// free * 1000 / total rounded half away from zero, then / 10; nothing for a total of 0.
std::optional<double> free_percent(uint64_t free_bytes, uint64_t total_bytes);

// One drive: the nearest existing ancestor of `path` measured with df, described with
// diskutil. Never fails.
VolumeInfo probe_volume(const RunContext& context, std::string label, const fs::path& path);

// Probes the drive and appends it unless `volumes` already holds the same drive (same
// mount folder, or the same known free and total bytes).
void add_volume(const RunContext& context, std::string label, const fs::path& path,
                std::vector<VolumeInfo>& volumes);

// True when the two entries are the same drive by the rule add_volume uses.
bool same_drive(const VolumeInfo& existing, const VolumeInfo& candidate);

}  // namespace sorvane
