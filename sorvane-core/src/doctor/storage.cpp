/*
 * Finds out which catalog is in use and what is known about the drives, using file status calls
 * and the output of defaults, df and diskutil. probe_catalog chooses a catalog, then fills in its
 * size, companions and sync service; the iCloud flags it needs are passed in, so they have to be
 * read beforehand. add_volume measures a drive through probe_volume and keeps it only when
 * same_drive finds no match in the list. Failed programs and unreadable output leave fields empty
 * instead of ending the checkup.
 */
#include "doctor/storage.hpp"

#include <sys/stat.h>

#include <cmath>

#include "doctor/acr_cache.hpp"
#include "doctor/fix_helpers.hpp"
#include "doctor/probe.hpp"
#include "foundation/format_size.hpp"
#include "foundation/guard.hpp"
#include "foundation/run_context.hpp"
#include "foundation/system_services.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// stat follows symbolic links, so a link to a regular file counts. A failing stat counts as no.
bool is_regular(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool status_readable(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Only a true boolean or the integer 1 is on; a missing key, a 2 or a string "1" is off.
bool flag_on(const PlistValue* v) {
  if (!v) return false;
  return (v->is(PlistValue::Kind::Boolean) && v->boolean) ||
         (v->is(PlistValue::Kind::Integer) && v->integer == 1);
}

// "Box" may stand before "Box Sync" because cloud_service compares whole names or names followed
// by " (" or " - ", never bare prefixes.
constexpr std::string_view kCloudFolders[] = {"Dropbox", "Google Drive", "OneDrive",
                                              "Box",     "Box Sync",     "pCloud Drive"};

}  // namespace

CatalogCompanions catalog_companion_paths(const fs::path& catalog) {
  std::vector<fs::path> parts = plain_components(catalog);
  std::string name;
  fs::path folder("/");
  // When the last component is the root itself there is no file name to remove, so the folder
  // stays "/" and the name empty.
  if (!parts.empty() && parts.back() != catalog.root_path()) {
    const std::string& last = parts.back().native();
    if (last != "..") name = lossy_utf8(last);
    parts.pop_back();
    folder.clear();
    for (const fs::path& p : parts) folder /= p;
  }
  std::string stem = name;
  // Only the last extension goes: "Trip.v2.lrcat" gives "Trip.v2 Previews.lrdata", while the lock
  // keeps the full name, "Trip.v2.lrcat.lock". A dot in first place starts a hidden name, not an
  // extension, so it is left alone.
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) stem = name.substr(0, dot);
  CatalogCompanions c;
  c.previews = folder / (stem + " Previews.lrdata");
  c.smart_previews = folder / (stem + " Smart Previews.lrdata");
  c.lock = folder / (name + ".lock");
  c.wal = folder / (name + "-wal");
  return c;
}

ICloudFlags icloud_flags(const PlistValue* prefs) {
  ICloudFlags flags;
  if (!prefs || !prefs->is(PlistValue::Kind::Dict)) return flags;
  const PlistValue* enabled = prefs->find("FXICloudDriveEnabled");
  // A missing key counts as on, so only a key that is present and off ends the search here.
  if (enabled && !flag_on(enabled)) return flags;
  flags.desktop_synced = flag_on(prefs->find("FXICloudDriveDesktop"));
  flags.documents_synced = flag_on(prefs->find("FXICloudDriveDocuments"));
  return flags;
}

ICloudFlags read_icloud_flags(const RunContext& context) {
  auto out = program_stdout(context, "defaults", {"export", context.finder_domain, "-"});
  if (!out) return {};
  auto prefs = parse_xml_plist(*out);
  return icloud_flags(prefs ? &*prefs : nullptr);
}

std::optional<fs::path> choose_catalog(const LightroomPrefs& prefs) {
  if (prefs.catalog_to_load && is_regular(*prefs.catalog_to_load)) return prefs.catalog_to_load;
  for (const fs::path& recent : prefs.recent_catalogs)
    if (is_regular(recent)) return recent;
  // Returning the missing path lets the report still name the catalog that was expected;
  // probe_catalog then stops after describing it.
  return prefs.catalog_to_load;
}

std::optional<std::string> cloud_service(const fs::path& catalog, const fs::path& home,
                                         ICloudFlags flags) {
  std::error_code ec;
  // Resolving links first means that a catalog reached through a link is judged by where it really
  // lies.
  fs::path resolved = fs::canonical(catalog, ec);
  if (ec) resolved = catalog;
  const std::string text = path_text(resolved);

  if (text.find("/Library/Mobile Documents/") != std::string::npos) return "iCloud Drive";

  constexpr std::string_view kStorage = "/Library/CloudStorage/";
  if (size_t at = text.find(kStorage); at != std::string::npos) {
    std::string_view rest = std::string_view(text).substr(at + kStorage.size());
    std::string_view folder = rest.substr(0, rest.find('/'));
    // The service is the part before the first dash: "Dropbox-Team/Trip.lrcat" gives "Dropbox".
    // Without a dash, find returns npos and the whole folder name is kept.
    std::string_view service = folder.substr(0, folder.find('-'));
    if (service.empty()) return "a cloud storage service";
    if (service == "GoogleDrive") return "Google Drive";
    return std::string(service);
  }

  if (path_inside(resolved, home)) {
    std::vector<fs::path> inner = plain_components(resolved);
    const size_t skip = plain_components(home).size();
    // The number of components in home is also the index of the first folder below it. The size
    // test covers a path that is home itself, where no such component exists.
    if (inner.size() > skip) {
      const std::string top = path_text(inner[skip]);
      for (std::string_view s : kCloudFolders) {
        const std::string name(s);
        // Accepts "Dropbox", "Dropbox (Team)" and "Dropbox - Team", but not "Dropboxes".
        if (top == name || top.starts_with(name + " (") || top.starts_with(name + " - ")) {
          std::string service = name;
          while (service.ends_with(" Sync")) service.resize(service.size() - 5);
          return service;
        }
      }
    }
  }

  // Tested last, so a more specific match above wins over the general syncing of Desktop and
  // Documents.
  if ((flags.desktop_synced && path_inside(resolved, home / "Desktop")) ||
      (flags.documents_synced && path_inside(resolved, home / "Documents")))
    return "iCloud Drive (Desktop & Documents)";
  return std::nullopt;
}

CatalogInfo probe_catalog(const LightroomPrefs& prefs, const fs::path& home, ICloudFlags flags) {
  CatalogInfo info;
  auto chosen = choose_catalog(prefs);
  if (!chosen) return info;
  info.catalog = describe_catalog(*chosen);
  if (!info.catalog->exists) return info;
  struct stat st;
  if (::stat(chosen->c_str(), &st) == 0) info.size_bytes = static_cast<uint64_t>(st.st_size);
  const CatalogCompanions companions = catalog_companion_paths(*chosen);
  // Measured only when the folder exists, so a missing preview folder stays unknown rather than
  // showing as 0 bytes.
  if (is_folder(companions.previews)) info.previews_bytes = folder_size(companions.previews);
  if (is_folder(companions.smart_previews))
    info.smart_previews_bytes = folder_size(companions.smart_previews);
  if (status_readable(companions.lock)) info.lock_file = companions.lock;
  if (status_readable(companions.wal)) info.wal_file = companions.wal;
  info.cloud = cloud_service(*chosen, home, flags);
  return info;
}

std::optional<DfFigures> parse_df_figures(std::string_view output) {
  const std::vector<std::string> words = df_data_words(output);
  if (words.size() < 6) return std::nullopt;
  const std::optional<uint64_t> total = df_column_bytes(words[1]);
  const std::optional<uint64_t> free = df_column_bytes(words[3]);
  if (!total || !free) return std::nullopt;
  DfFigures f;
  f.total_bytes = *total;
  f.free_bytes = *free;
  // A mount folder may contain spaces, so every word from the sixth on belongs to it:
  // "/Volumes/My" and "Disk" become "/Volumes/My Disk".
  for (size_t i = 5; i < words.size(); ++i) {
    if (i > 5) f.mount += ' ';
    f.mount.append(words[i]);
  }
  const std::string& device = words[0];
  // Network shares show up as "//server/share" or "host:/export", unlike local devices such as
  // "/dev/disk3s1".
  f.network_device = device.starts_with("//") || device.find(":/") != std::string::npos ||
                     device.starts_with("map ");
  return f;
}

std::optional<double> free_percent(uint64_t free_bytes, uint64_t total_bytes) {
  if (total_bytes == 0) return std::nullopt;
  // Converting before multiplying avoids a 64-bit overflow. One decimal survives: 1 free of 3
  // gives 333.3, rounded to 333, hence 33.3.
  double ratio = static_cast<double>(free_bytes) * 1000.0 / static_cast<double>(total_bytes);
  return std::round(ratio) / 10.0;
}

VolumeInfo probe_volume(const RunContext& context, std::string label, const fs::path& path) {
  VolumeInfo v;
  v.label = std::move(label);
  v.path = path;
  // df needs a path that exists, so a folder not yet created is measured through its ancestor,
  // while v.path keeps the path asked for.
  const fs::path probe = nearest_existing(path).value_or(path);

  std::optional<DfFigures> figures;
  if (auto out = program_stdout(context, "df", {"-Pk", path_operand(path_text(probe))}))
    figures = parse_df_figures(*out);
  if (figures) {
    v.mount = figures->mount;
    v.free_bytes = figures->free_bytes;
    v.total_bytes = figures->total_bytes;
    v.free = format_size(figures->free_bytes);
    v.free_pct = free_percent(figures->free_bytes, figures->total_bytes);
    v.network = figures->network_device;
  }

  // diskutil describes a mount point or device, not any folder inside it, so the mount found by df
  // is preferred.
  const std::string target = path_operand(figures ? figures->mount : path_text(probe));
  if (auto out = program_stdout(context, "diskutil", {"info", "-plist", target})) {
    auto info = parse_xml_plist(*out);
    if (info && info->is(PlistValue::Kind::Dict)) {
      // A key that is missing or not a boolean stays unknown instead of turning into false.
      auto flag = [&](std::string_view key) -> std::optional<bool> {
        const PlistValue* value = info->find(key);
        if (!value || !value->is(PlistValue::Kind::Boolean)) return std::nullopt;
        return value->boolean;
      };
      v.internal = flag("Internal");
      v.solid_state = flag("SolidState");
      v.protocol = info->find_string("BusProtocol");
      v.filesystem = info->find_string("FilesystemType");
    }
  }
  // This can only add to the verdict from df; another filesystem name never clears a network flag
  // already set.
  if (v.filesystem && (*v.filesystem == "smbfs" || *v.filesystem == "afpfs" ||
                       *v.filesystem == "nfs" || *v.filesystem == "webdav"))
    v.network = true;
  return v;
}

bool same_drive(const VolumeInfo& existing, const VolumeInfo& candidate) {
  if (existing.mount && candidate.mount && *existing.mount == *candidate.mount) return true;
  // The first test matters: two drives with unknown sizes would otherwise compare as equal, since
  // empty optionals are equal.
  return existing.free_bytes && existing.free_bytes == candidate.free_bytes &&
         existing.total_bytes == candidate.total_bytes;
}

void add_volume(const RunContext& context, std::string label, const fs::path& path,
                std::vector<VolumeInfo>& volumes) {
  VolumeInfo candidate = probe_volume(context, std::move(label), path);
  // The first entry wins, so the order of calls decides which label and path a shared drive is
  // listed under.
  for (const VolumeInfo& v : volumes)
    if (same_drive(v, candidate)) return;
  volumes.push_back(std::move(candidate));
}

}  // namespace sorvane
