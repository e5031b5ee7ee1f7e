// Findings on the drives' free space and on where the catalog lives and what it left.
#include <fmt/format.h>

#include "doctor/findings_rules.hpp"
#include "foundation/format_size.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// Decimal gigabytes. The advice texts below name 50 GB and 20% as the goal, so a changed limit
// needs changed texts too.
constexpr uint64_t kProblemFreeBytes = 10'000'000'000ULL;
constexpr uint64_t kWarningFreeBytes = 50'000'000'000ULL;
constexpr uint64_t kBigCatalogBytes = 4'000'000'000ULL;
constexpr uint64_t kBigPreviewsBytes = 100'000'000'000ULL;

// The labels are the checkup's own English texts, so an ASCII first letter is enough.
std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

FindingAction reveal_catalog() {
  return reveal_action(fix_name(FixId::RevealCatalog), "Show catalog in Finder");
}

// Adds exactly one finding for a drive, or none when its free bytes or its percentage is unknown.
// Either measure alone is enough to raise the level, and the stricter pair is tested first.
void judge_drive(const VolumeInfo& v, std::vector<Finding>& out) {
  if (!v.free_bytes || !v.free_pct) return;
  const uint64_t free = *v.free_bytes;
  const double pct = *v.free_pct;  // a NaN fails every comparison below
  // The mount point keeps the ids of different drives apart, while the shared "space" start is
  // what the tips look for.
  const std::string id = "space." + v.mount.value_or("?");
  // The drive's role is read from the wording of its label. If the label text "main drive"
  // changes, this choice must change with it.
  const std::string note =
      v.label.find("main drive") != std::string::npos
          ? "macOS needs free room on it for memory swap and Lightroom's caches."
          : "Lightroom writes previews and catalog changes here all the time.";
  const std::string size = format_size(free);
  const std::string percent = short_decimal(pct);
  // Bytes catch small drives and the percentage catches big ones. 8 GB free at 25% is a problem by
  // bytes; 40 GB free at 8% passes here but is a warning by bytes; 300 GB free at 7.5% is a
  // warning by percentage alone.
  if (free < kProblemFreeBytes || pct < 5.0) {
    out.push_back(finding(
        id, "problem", capitalised(fmt::format("{} is almost full", v.label)),
        fmt::format("Only {} free ({}%). {} When it runs out, Lightroom freezes, stops responding "
                    "or quits.",
                    size, percent, note),
        "Free up space now: empty the Trash, move finished shoots or old videos to an external "
        "drive, and remove apps you don't use. Aim for at least 50 GB (or 20%) free."));
  } else if (free < kWarningFreeBytes || pct < 20.0) {
    out.push_back(finding(
        id, "warning", capitalised(fmt::format("{} is getting full", v.label)),
        fmt::format("{} free ({}%). {} Big imports and edits get slow below about 50 GB or 20% "
                    "free.",
                    size, percent, note),
        "Free up some space before your next big import: empty the Trash and move finished "
        "shoots to an external drive."));
  } else {
    // The label stands in mid-sentence here, so it isn't capitalised as in the two titles above.
    out.push_back(finding(id, "ok", fmt::format("Plenty of room on {}", v.label),
                          fmt::format("{} free ({}%).", size, percent)));
  }
}

// Finds the catalog's drive by its label text and otherwise takes the first drive in the list;
// null only when the list is empty. The pointer leads into the caller's vector, so it holds only
// while that vector is unchanged.
const VolumeInfo* catalog_drive(const std::vector<VolumeInfo>& volumes) {
  for (const VolumeInfo& v : volumes)
    if (v.label.find("Lightroom catalog") != std::string::npos) return &v;
  return volumes.empty() ? nullptr : &volumes.front();
}

std::string last_component_text(const fs::path& path) {
  return lossy_utf8(path.filename().native());
}

// Where the catalog lives: a network share, an external drive, or this Mac's own.
void judge_location(const CatalogInfo& info, const VolumeInfo* drive, std::vector<Finding>& out) {
  // Read without a test: judge_catalog has already returned when there is no catalog.
  const std::string& name = info.catalog->name;
  // Comes before the external-drive test and returns, so a network share is reported once and
  // never also as an external drive.
  if (drive && drive->network) {
    out.push_back(finding(
        "catalog.network", "problem", "Your catalog is on a network drive",
        fmt::format("\"{}\" is on {}. Lightroom Classic catalogs must be on a drive plugged into "
                    "this Mac; over a network they freeze and can be damaged.",
                    name, drive->mount.value_or("a network share")),
        "Quit Lightroom and copy the catalog folder to this Mac's drive or to an external drive "
        "plugged straight into the Mac.",
        {reveal_catalog()}));
    return;
  }
  if (drive && drive->internal == false) {
    const std::string where = drive->mount.value_or("an external drive");
    // Only a drive known to be a spinning one gets the warning. Any other external drive gets the
    // milder "info", with the protocol in brackets when it is known.
    if (drive->solid_state == false) {
      out.push_back(finding(
          "catalog.external-hdd", "warning", "Your catalog is on an external spinning hard drive",
          fmt::format("\"{}\" is on {}. Lightroom reads and writes its catalog constantly; a "
                      "spinning drive makes browsing and editing lag.",
                      name, where),
          "Keep the photos on the external drive if you like, but move the catalog folder to the "
          "Mac's own drive or an external SSD."));
    } else {
      const std::string protocol = drive->protocol ? fmt::format(" ({})", *drive->protocol) : "";
      out.push_back(finding(
          "catalog.external", "info", "Your catalog is on an external drive",
          fmt::format("\"{}\" is on {}{}. That works, as long as the drive stays plugged in the "
                      "whole time Lightroom is open.",
                      name, where, protocol),
          "Plug it straight into the Mac (not through a hub), and never unplug it while Lightroom "
          "is open."));
    }
    // A separate matter from the kind of drive, so this can add a second finding, for example on
    // an external SSD formatted as exFAT.
    if (drive->filesystem == "exfat" || drive->filesystem == "msdos") {
      out.push_back(finding(
          "catalog.filesystem", "warning",
          "The catalog's drive is formatted for Windows (exFAT/FAT)",
          "Lightroom catalogs are more reliable on a Mac-formatted drive (APFS or Mac OS "
          "Extended).",
          "When convenient, copy everything off, reformat the drive as APFS in Disk Utility, and "
          "copy it back."));
    }
    return;
  }
  // A synced folder has already been reported as a problem by judge_catalog, so praising the
  // location here would contradict it.
  if (!info.cloud) {
    out.push_back(finding(
        "catalog.location", "ok", "Your catalog is in a good place",
        fmt::format("\"{}\" is on this Mac's own drive and not in a synced folder.", name)));
  }
}

}  // namespace

void judge_drives(const std::vector<VolumeInfo>& volumes, std::vector<Finding>& out) {
  for (const VolumeInfo& v : volumes) judge_drive(v, out);
}

void judge_catalog(const CatalogInfo& info, const std::vector<VolumeInfo>& volumes,
                   const LightroomInfo& lightroom, std::vector<Finding>& out) {
  if (!info.catalog) {
    out.push_back(finding("catalog.none", "info", "No Lightroom catalog found yet",
                          "Lightroom Classic hasn't recorded a catalog on this Mac, so the "
                          "catalog checks were skipped."));
    return;
  }
  const CatalogRef& catalog = *info.catalog;
  // Stops here because the checks below describe a catalog that is there: its drive, its lock, its
  // size and its previews.
  if (!catalog.exists) {
    out.push_back(finding(
        "catalog.missing", "warning",
        fmt::format("Lightroom's last catalog \"{}\" can't be found", catalog.name),
        fmt::format("It was at {}. It may have been moved or renamed, or it is on a drive that "
                    "isn't plugged in.",
                    path_text(catalog.path)),
        "Plug in the drive it lives on, or open the catalog from File > Open Catalog in "
        "Lightroom."));
    return;
  }

  const VolumeInfo* drive = catalog_drive(volumes);

  if (info.cloud) {
    fs::path folder = catalog.path.parent_path();
    // A path without a folder part has an empty parent, which would leave a gap in the sentence
    // below.
    if (folder.empty()) folder = "/";
    out.push_back(finding(
        "catalog.cloud", "problem",
        fmt::format("Your catalog is in a folder synced by {}", *info.cloud),
        fmt::format("\"{}\" is in {}. Sync services copy the catalog while Lightroom is writing "
                    "to it, which makes Lightroom slow and can damage the catalog.",
                    catalog.name, path_text(folder)),
        "Quit Lightroom, then move the whole catalog folder (the .lrcat file and the Previews "
        "files next to it) to a folder that isn't synced, such as Pictures. Then double-click the "
        ".lrcat file in its new place to open it.",
        {reveal_catalog()}));
  }

  // Runs whether or not the catalog is synced, so a synced catalog on an external drive gets a
  // finding for each.
  judge_location(info, drive, out);

  // An open Lightroom keeps a lock and may keep a -wal file as part of normal work. They are signs
  // of an unclean end only when it isn't running, and only then may the button to trash the lock
  // be offered.
  if (!lightroom.running) {
    if (info.lock_file) {
      const std::string lock = last_component_text(*info.lock_file);
      out.push_back(finding(
          "catalog.stale-lock", "problem", "Lightroom left a lock on your catalog",
          fmt::format("Lightroom isn't open, but {} is still there. This happens after Lightroom "
                      "crashes or the Mac shuts down suddenly, and it can stop the catalog from "
                      "opening (\"catalog is locked\").",
                      lock),
          "Move the lock file to the Trash. It only marks the catalog as in use; your photos and "
          "edits are not in it.",
          {trash_action(fix_name(FixId::RemoveStaleLock), "Move lock file to Trash",
                        fmt::format("Move {} to the Trash? Lightroom must stay closed while this "
                                    "runs. You can put it back from the Trash.",
                                    lock)),
           reveal_catalog()}));
    }
    // Deliberately has no button: the -wal file can hold edits that are not in the catalog yet, so
    // the only advice is to let Lightroom open and close the catalog itself.
    if (info.wal_file) {
      out.push_back(finding(
          "catalog.unsaved", "warning", "Lightroom didn't close cleanly last time",
          fmt::format("There is a \"{}-wal\" file next to the catalog. It holds the latest "
                      "changes that Lightroom hadn't folded into the catalog yet.",
                      last_component_text(catalog.path)),
          "Open Lightroom, let it settle, then quit it normally (Lightroom Classic > Quit). Don't "
          "delete the -wal file: it holds your recent edits."));
    }
  }

  // Independent of the lock checks, so it also applies while Lightroom is open. Exactly 4 GB
  // already counts as large.
  if (info.size_bytes && *info.size_bytes >= kBigCatalogBytes) {
    out.push_back(
        finding("catalog.big", "info",
                fmt::format("Your catalog is large ({})", format_size(*info.size_bytes)),
                "Large catalogs work fine but benefit from regular tidying.",
                "Once a month: File > Optimize Catalog in Lightroom (with a fresh backup first)."));
  }
  if (info.previews_bytes) {
    // Two limits, either one enough: 100 GB, or a quarter of the catalog's drive. On a 256 GB
    // drive, 70 GB of previews is over the 64 GB quarter and gets the warning, although it is
    // under 100 GB.
    const uint64_t previews = *info.previews_bytes;
    // A quarter of the drive, compared without multiplying so a huge count cannot wrap.
    const bool quarter_of_drive =
        drive && drive->total_bytes && *drive->total_bytes > 0 &&
        previews >= *drive->total_bytes / 4 + (*drive->total_bytes % 4 != 0 ? 1 : 0);
    if (previews >= kBigPreviewsBytes || quarter_of_drive) {
      // The setting only adds a sentence to the detail; it changes neither the level nor whether
      // the finding appears.
      const char* never = lightroom.discard_1to1_previews == "never"
                              ? " Lightroom is set to never discard 1:1 previews."
                              : "";
      out.push_back(finding(
          "catalog.previews-big", "warning",
          fmt::format("Lightroom's previews take up {}", format_size(previews)),
          fmt::format("The \"{} Previews.lrdata\" file next to your catalog holds them.{}",
                      catalog.name, never),
          "In Lightroom: Settings > Catalog Settings > File Handling > \"Automatically Discard "
          "1:1 Previews\" after 30 days. To free space now: Library > Previews > Discard 1:1 "
          "Previews."));
    }
  }
}

}  // namespace sorvane
