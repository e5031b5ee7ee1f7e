// Judging a checkup report: each fixture of facts against the findings it must raise,
// word for word, then the order, summary, headline and tips of a whole report.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "doctor/findings.hpp"
#include "doctor/findings_rules.hpp"

namespace sorvane {
namespace {

// Memory limits are set in powers of two, but most sizes in the texts are decimal. That is why 8
// GiB plus a byte reads as 8.6 GB further down.
constexpr uint64_t kGiB = 1ULL << 30;

// The facts of a Mac about which nothing could be learnt.
CheckupReport bare_report() {
  CheckupReport r;
  // The two paths are filled in because findings and checks refer to them; the rest keeps its
  // defaults. A bare report still raises findings, such as catalog.none and crash.none, which is
  // why the cases below filter by id prefix.
  r.lightroom.app_path = "/Applications/Adobe Lightroom Classic/Adobe Lightroom Classic.app";
  r.camera_raw_cache.path = "/Users/me/Library/Caches/Adobe Camera Raw 2";
  return r;
}

// Free bytes and percentage are given separately and need not agree. A case can pair very few
// bytes with 40%, or many bytes with 4.9%, and so test one limit without touching the other.
VolumeInfo drive(std::string label, std::optional<std::string> mount,
                 std::optional<uint64_t> free, std::optional<double> pct) {
  VolumeInfo v;
  v.label = std::move(label);
  v.mount = std::move(mount);
  v.free_bytes = free;
  v.free_pct = pct;
  return v;
}

// A catalog that exists, on a drive whose kind the setup fills in.
void with_catalog(CheckupReport& r, VolumeInfo catalog_drive) {
  // Replaces just the catalog reference, so sizes, lock files and the cloud name may be set before
  // or after this call. The drive is moved into the report, so change its fields before passing it
  // in. Inside this function the parameter hides the catalog_drive helper below.
  r.catalog.catalog = CatalogRef{"Photos 2024", "/Users/me/Pictures/LR/Photos 2024.lrcat", true};
  r.volumes.push_back(std::move(catalog_drive));
}

// The free figures are left out on purpose: a drive lacking them gets no space finding, so a
// catalog case isn't mixed up with one. An empty internal or solid_state means the kind is
// unknown, which the rules treat differently from false.
VolumeInfo catalog_drive(std::optional<bool> internal, std::optional<bool> solid_state,
                         std::optional<std::string> filesystem = std::nullopt,
                         std::optional<std::string> protocol = std::nullopt) {
  VolumeInfo v = drive("the drive with your Lightroom catalog", "/Volumes/Work", std::nullopt,
                       std::nullopt);
  v.internal = internal;
  v.solid_state = solid_state;
  v.filesystem = std::move(filesystem);
  v.protocol = std::move(protocol);
  return v;
}

// Sets facts in two places, since the version rules compare Lightroom with the macOS of the
// machine. Memory size and processor kind stay unset, so a case about memory or Rosetta must add
// them itself.
void installed(CheckupReport& r, std::optional<std::string> version, std::string macos,
               std::vector<std::string> archs = {"arm64"}) {
  r.lightroom.installed = true;
  r.lightroom.version = std::move(version);
  r.lightroom.architectures = std::move(archs);
  r.machine.macos = std::move(macos);
}

// Writes out all the fields of an action, so a change in any of them fails the comparison and
// shows up as readable text. A missing confirmation gets its own words to keep it apart from an
// empty one.
std::string show(const FindingAction& a) {
  return a.id + " | " + a.label + " | " + a.kind + " | " + a.confirm.value_or("(no confirm)") +
         (a.needs_lightroom_closed ? " | closed" : " | open");
}

// Comparing this text instead of the struct means a failed test prints the whole finding, with
// actions in their order. A field added to Finding must be added here too, or no case will notice
// when it is wrong.
std::string show(const Finding& f) {
  std::string s = f.id + " [" + f.level + "]\n  " + f.title + "\n  " + f.detail + "\n  fix: " +
                  f.fix.value_or("(none)");
  for (const auto& a : f.actions) s += "\n  action: " + show(a);
  return s;
}

// The judged findings whose id starts with `prefix`, in report order.
std::vector<std::string> judged(CheckupReport r, const std::string& prefix) {
  // The report was taken by value, so judging fills the copy and the caller's facts stay as they
  // were. The filter keeps the report's order, and a narrow prefix such as catalog.previews hides
  // the other catalog findings from a case.
  judge_report(r);
  std::vector<std::string> out;
  for (const auto& f : r.findings)
    if (f.id.starts_with(prefix)) out.push_back(show(f));
  return out;
}

// Short form for expected findings. The defaults suit the ok level, which carries neither a fix
// nor actions in these cases.
Finding F(std::string id, std::string level, std::string title, std::string detail,
          std::optional<std::string> fix = std::nullopt, std::vector<FindingAction> actions = {}) {
  return Finding{std::move(id),     std::move(level), std::move(title),
                 std::move(detail), std::move(fix),   std::move(actions)};
}

// Expected actions and texts are spelled out here rather than taken from the rules. A change of
// wording in the rules fails these tests until the matching text here is changed as well.
const FindingAction kRevealCatalog{"reveal-catalog", "Show catalog in Finder", "reveal",
                                   std::nullopt, false};
const FindingAction kRevealCache{"reveal-acr-cache", "Show cache folder", "reveal", std::nullopt,
                                 false};

// The fixes for a full drive depend on the level alone: the main drive and the other drives share
// them, and just the detail text differs.
const char* const kSpaceProblemFix =
    "Free up space now: empty the Trash, move finished shoots or old videos to an external "
    "drive, and remove apps you don't use. Aim for at least 50 GB (or 20%) free.";
const char* const kSpaceWarningFix =
    "Free up some space before your next big import: empty the Trash and move finished shoots "
    "to an external drive.";
const char* const kLocationOk = "\"Photos 2024\" is on this Mac's own drive and not in a synced folder.";
const char* const kPreviewsFix =
    "In Lightroom: Settings > Catalog Settings > File Handling > \"Automatically Discard 1:1 "
    "Previews\" after 30 days. To free space now: Library > Previews > Discard 1:1 Previews.";
const char* const kLrVersionOk = "Installed (arm64).";
// Shared by the warning and the problem level of crash.lightroom, and by crashes and freezes
// alike.
const char* const kCrashFix =
    "Work through the other items here first (space, memory, cache). Keep Lightroom updated. If "
    "it keeps crashing in Develop, try Use Graphics Processor: Off.";
const FindingAction kRevealCrashes{"reveal-crash-reports", "Show crash reports", "reveal",
                                   std::nullopt, false};

// One set of facts and what must come of it. The facts function changes a bare report, and want
// holds each finding whose id starts with prefix, in report order. An empty want means nothing
// with that prefix may be raised.
struct Case {
  const char* name;
  std::function<void(CheckupReport&)> facts;
  std::string prefix;
  std::vector<Finding> want;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so facts can't leak from one into the next.
    CheckupReport r = bare_report();
    c.facts(r);
    std::vector<std::string> want;
    for (const auto& f : c.want) want.push_back(show(f));
    // Compares whole lists, so a finding too many, one missing or a changed order fails just like
    // a wrong word. Being an EXPECT, it lets the remaining cases run.
    EXPECT_EQ(judged(r, c.prefix), want);
  }
}

// Two figures are judged, free bytes and free percentage, and the worse one decides: plenty of
// bytes doesn't save a drive at 4.9%, nor does 40% save one with under 10 GB. The id is "space."
// followed by the mount.
TEST(DoctorFindings, Drives) {
  check({
      {"main drive below 10 GB is almost full",
       [](auto& r) {
         // One byte under the limit of 10,000,000,000, yet rounded to one decimal it reads as 10.0
         // GB. The level comes from the exact count, not from the figure shown. A percentage of
         // 40.0 loses its empty decimal, while 4.9 further down keeps its own.
         r.volumes.push_back(drive("your Mac's main drive", "/", 9'999'999'999ULL, 40.0));
       },
       "space.",
       {F("space./", "problem", "Your Mac's main drive is almost full",
          "Only 10.0 GB free (40%). macOS needs free room on it for memory swap and Lightroom's "
          "caches. When it runs out, Lightroom freezes, stops responding or quits.",
          kSpaceProblemFix)}},
      {"below 5% is almost full however many bytes",
       [](auto& r) {
         // Six times the byte limit, so the percentage alone makes this a problem.
         r.volumes.push_back(drive("your Mac's main drive", "/", 60'000'000'000ULL, 4.9));
       },
       "space.",
       {F("space./", "problem", "Your Mac's main drive is almost full",
          "Only 60.0 GB free (4.9%). macOS needs free room on it for memory swap and Lightroom's "
          "caches. When it runs out, Lightroom freezes, stops responding or quits.",
          kSpaceProblemFix)}},
      {"exactly 10 GB is only getting full",
       [](auto& r) {
         // The limit is strict: 10 GB exactly is no longer below it, and the finding drops to a
         // warning with a milder text and fix.
         r.volumes.push_back(drive("your Mac's main drive", "/", 10'000'000'000ULL, 40.0));
       },
       "space.",
       {F("space./", "warning", "Your Mac's main drive is getting full",
          "10.0 GB free (40%). macOS needs free room on it for memory swap and Lightroom's "
          "caches. Big imports and edits get slow below about 50 GB or 20% free.",
          kSpaceWarningFix)}},
      {"other drive below 20% gets the other note",
       [](auto& r) {
         // 19.9% is just under the 20% limit, while 60 GB by itself would pass. Any drive other
         // than the main one gets the note about previews, and the label's first letter is raised
         // because it opens the title.
         r.volumes.push_back(drive("the drive with your Lightroom catalog", "/Volumes/Work",
                                   60'000'000'000ULL, 19.9));
       },
       "space.",
       {F("space./Volumes/Work", "warning", "The drive with your Lightroom catalog is getting full",
          "60.0 GB free (19.9%). Lightroom writes previews and catalog changes here all the time. "
          "Big imports and edits get slow below about 50 GB or 20% free.",
          kSpaceWarningFix)}},
      {"20% exactly is plenty, label kept lower-case",
       [](auto& r) {
         // Not below 20%, so the drive is fine. Here the label stands in mid-sentence and keeps
         // its small letter.
         r.volumes.push_back(drive("your Mac's main drive", "/", 60'000'000'000ULL, 20.0));
       },
       "space.",
       {F("space./", "ok", "Plenty of room on your Mac's main drive", "60.0 GB free (20%).")}},
      {"unknown mounts share one id; a drive missing a figure gets nothing",
       [](auto& r) {
         // Without a mount the id ends in a question mark, so two such drives produce the same id.
         // Don't use finding ids as unique keys.
         r.volumes.push_back(drive("your Mac's main drive", std::nullopt, 60'000'000'000ULL, 50.0));
         r.volumes.push_back(drive("the drive with your Lightroom catalog", std::nullopt,
                                   60'000'000'000ULL, 50.0));
         // These two drives lack one figure each, the percentage here and the byte count below.
         // Neither is judged on the figure it has, and neither gets an ok.
         r.volumes.push_back(
             drive("the drive with the Camera Raw cache", "/Volumes/A", 60'000'000'000ULL,
                   std::nullopt));
         r.volumes.push_back(
             drive("the drive with the Camera Raw cache", "/Volumes/B", std::nullopt, 50.0));
       },
       "space.",
       {F("space.?", "ok", "Plenty of room on your Mac's main drive", "60.0 GB free (50%)."),
        F("space.?", "ok", "Plenty of room on the drive with your Lightroom catalog",
          "60.0 GB free (50%).")}},
  });
}

TEST(DoctorFindings, Catalog) {
  check({
      {"no catalog recorded",
       [](auto&) {},
       "catalog.",
       {F("catalog.none", "info", "No Lightroom catalog found yet",
          "Lightroom Classic hasn't recorded a catalog on this Mac, so the catalog checks were "
          "skipped.")}},
      {"recorded catalog that is gone stops the other checks",
       [](auto& r) {
         // The reference is there but marked as not existing. The lock file set next would raise
         // catalog.stale-lock for a catalog in place; here just the missing catalog is reported.
         r.catalog.catalog = CatalogRef{"Old", "/Volumes/Gone/Old.lrcat", false};
         r.catalog.lock_file = "/Volumes/Gone/Old.lrcat.lock";
       },
       "catalog.",
       {F("catalog.missing", "warning", "Lightroom's last catalog \"Old\" can't be found",
          "It was at /Volumes/Gone/Old.lrcat. It may have been moved or renamed, or it is on a "
          "drive that isn't plugged in.",
          "Plug in the drive it lives on, or open the catalog from File > Open Catalog in "
          "Lightroom.")}},
      {"synced folder on the Mac's own drive",
       [](auto& r) {
         // The drive itself is fine, so the synced folder is the sole finding. It also keeps the
         // ok about a good location from appearing.
         with_catalog(r, catalog_drive(true, true));
         r.catalog.cloud = "iCloud Drive";
       },
       "catalog.",
       {F("catalog.cloud", "problem", "Your catalog is in a folder synced by iCloud Drive",
          "\"Photos 2024\" is in /Users/me/Pictures/LR. Sync services copy the catalog while "
          "Lightroom is writing to it, which makes Lightroom slow and can damage the catalog.",
          "Quit Lightroom, then move the whole catalog folder (the .lrcat file and the Previews "
          "files next to it) to a folder that isn't synced, such as Pictures. Then double-click "
          "the .lrcat file in its new place to open it.",
          {kRevealCatalog})}},
      {"synced network share: its file system is never judged",
       [](auto& r) {
         // Marked as external and formatted msdos, so it could match the rules for external and
         // Windows-formatted drives too. Being a network share rules both out, since advice about
         // reformatting or plugging in would make no sense. The cloud finding still comes first.
         VolumeInfo share = catalog_drive(false, std::nullopt, "msdos");
         share.network = true;
         share.mount.reset();
         with_catalog(r, share);
         r.catalog.cloud = "Dropbox";
       },
       "catalog.",
       {F("catalog.cloud", "problem", "Your catalog is in a folder synced by Dropbox",
          "\"Photos 2024\" is in /Users/me/Pictures/LR. Sync services copy the catalog while "
          "Lightroom is writing to it, which makes Lightroom slow and can damage the catalog.",
          "Quit Lightroom, then move the whole catalog folder (the .lrcat file and the Previews "
          "files next to it) to a folder that isn't synced, such as Pictures. Then double-click "
          "the .lrcat file in its new place to open it.",
          {kRevealCatalog}),
        F("catalog.network", "problem", "Your catalog is on a network drive",
          "\"Photos 2024\" is on a network share. Lightroom Classic catalogs must be on a drive "
          "plugged into this Mac; over a network they freeze and can be damaged.",
          "Quit Lightroom and copy the catalog folder to this Mac's drive or to an external "
          "drive plugged straight into the Mac.",
          {kRevealCatalog})}},
      {"external SSD formatted exFAT",
       [](auto& r) { with_catalog(r, catalog_drive(false, true, "exfat", "USB")); },
       "catalog.",
       {F("catalog.filesystem", "warning",
          "The catalog's drive is formatted for Windows (exFAT/FAT)",
          "Lightroom catalogs are more reliable on a Mac-formatted drive (APFS or Mac OS "
          "Extended).",
          "When convenient, copy everything off, reformat the drive as APFS in Disk Utility, and "
          "copy it back."),
        F("catalog.external", "info", "Your catalog is on an external drive",
          "\"Photos 2024\" is on /Volumes/Work (USB). That works, as long as the drive stays "
          "plugged in the whole time Lightroom is open.",
          "Plug it straight into the Mac (not through a hub), and never unplug it while "
          "Lightroom is open.")}},
      {"external drive of unknown kind and mount counts as solid state",
       [](auto& r) {
         // With solid_state unknown the milder info is chosen instead of the warning for spinning
         // drives. Without a mount the text says "an external drive", and without a protocol no
         // brackets follow.
         VolumeInfo d = catalog_drive(false, std::nullopt, "apfs");
         d.mount.reset();
         with_catalog(r, d);
       },
       "catalog.",
       {F("catalog.external", "info", "Your catalog is on an external drive",
          "\"Photos 2024\" is on an external drive. That works, as long as the drive stays "
          "plugged in the whole time Lightroom is open.",
          "Plug it straight into the Mac (not through a hub), and never unplug it while "
          "Lightroom is open.")}},
      {"external spinning drive",
       [](auto& r) { with_catalog(r, catalog_drive(false, false)); },
       "catalog.",
       {F("catalog.external-hdd", "warning", "Your catalog is on an external spinning hard drive",
          "\"Photos 2024\" is on /Volumes/Work. Lightroom reads and writes its catalog "
          "constantly; a spinning drive makes browsing and editing lag.",
          "Keep the photos on the external drive if you like, but move the catalog folder to the "
          "Mac's own drive or an external SSD.")}},
      {"drive of unknown kind formatted exFAT counts as the Mac's own",
       [](auto& r) { with_catalog(r, catalog_drive(std::nullopt, false, "exfat")); },
       "catalog.",
       {F("catalog.location", "ok", "Your catalog is in a good place", kLocationOk)}},
      {"without any drive the catalog's place is good",
       [](auto& r) {
         // The catalog exists but no drive is known for it. The checks that need a drive are
         // skipped, and what is left counts as a good location.
         with_catalog(r, catalog_drive(true, true));
         r.volumes.clear();
       },
       "catalog.",
       {F("catalog.location", "ok", "Your catalog is in a good place", kLocationOk)}},
      {"lock and write-ahead files left by a closed Lightroom",
       [](auto& r) {
         // Lightroom isn't marked as running, which is what turns these files into leftovers. The
         // texts name the lock file by the last part of its path. Only the lock gets an action to
         // trash it, and that action needs Lightroom closed; the -wal file holds edits, so it is
         // never offered for removal here.
         with_catalog(r, catalog_drive(true, true));
         r.catalog.lock_file = "/Users/me/Pictures/LR/Photos 2024.lrcat.lock";
         r.catalog.wal_file = "/Users/me/Pictures/LR/Photos 2024.lrcat-wal";
       },
       "catalog.",
       {F("catalog.stale-lock", "problem", "Lightroom left a lock on your catalog",
          "Lightroom isn't open, but Photos 2024.lrcat.lock is still there. This happens after "
          "Lightroom crashes or the Mac shuts down suddenly, and it can stop the catalog from "
          "opening (\"catalog is locked\").",
          "Move the lock file to the Trash. It only marks the catalog as in use; your photos and "
          "edits are not in it.",
          {{"remove-stale-lock", "Move lock file to Trash", "trash",
            "Move Photos 2024.lrcat.lock to the Trash? Lightroom must stay closed while this "
            "runs. You can put it back from the Trash.",
            true},
           kRevealCatalog}),
        F("catalog.unsaved", "warning", "Lightroom didn't close cleanly last time",
          "There is a \"Photos 2024.lrcat-wal\" file next to the catalog. It holds the latest "
          "changes that Lightroom hadn't folded into the catalog yet.",
          "Open Lightroom, let it settle, then quit it normally (Lightroom Classic > Quit). "
          "Don't delete the -wal file: it holds your recent edits."),
        F("catalog.location", "ok", "Your catalog is in a good place", kLocationOk)}},
      {"lock and write-ahead files of a running Lightroom are in use",
       [](auto& r) {
         // The same two files as in the case above; the running flag alone silences both findings,
         // as an open Lightroom is expected to hold them.
         with_catalog(r, catalog_drive(true, true));
         r.lightroom.running = true;
         r.catalog.lock_file = "/Users/me/Pictures/LR/Photos 2024.lrcat.lock";
         r.catalog.wal_file = "/Users/me/Pictures/LR/Photos 2024.lrcat-wal";
       },
       "catalog.",
       {F("catalog.location", "ok", "Your catalog is in a good place", kLocationOk)}},
      {"large catalog, previews a quarter of its drive, never discarded",
       [](auto& r) {
         // 25 GB of 100 GB is exactly a quarter and 4 GB is exactly the size limit, and both
         // already count, unlike the strict limits for free space. The total is set before
         // with_catalog takes its copy of the drive. The stored word "never" adds the last
         // sentence of the previews text.
         VolumeInfo d = catalog_drive(true, true);
         d.total_bytes = 100'000'000'000ULL;
         with_catalog(r, d);
         r.catalog.size_bytes = 4'000'000'000ULL;
         r.catalog.previews_bytes = 25'000'000'000ULL;
         r.lightroom.discard_1to1_previews = "never";
       },
       "catalog.",
       {F("catalog.previews-big", "warning", "Lightroom's previews take up 25.0 GB",
          "The \"Photos 2024 Previews.lrdata\" file next to your catalog holds them. Lightroom is "
          "set to never discard 1:1 previews.",
          kPreviewsFix),
        F("catalog.big", "info", "Your catalog is large (4.0 GB)",
          "Large catalogs work fine but benefit from regular tidying.",
          "Once a month: File > Optimize Catalog in Lightroom (with a fresh backup first)."),
        F("catalog.location", "ok", "Your catalog is in a good place", kLocationOk)}},
      {"previews under a quarter of the drive, catalog just under 4 GB",
       [](auto& r) {
         // One byte more on the drive brings the previews just under a quarter, and one byte less
         // keeps the catalog below its limit. Together with the case above this fixes both edges
         // from either side.
         VolumeInfo d = catalog_drive(true, true);
         d.total_bytes = 100'000'000'001ULL;
         with_catalog(r, d);
         r.catalog.size_bytes = 3'999'999'999ULL;
         r.catalog.previews_bytes = 25'000'000'000ULL;
       },
       "catalog.",
       {F("catalog.location", "ok", "Your catalog is in a good place", kLocationOk)}},
      {"a drive of size 0 leaves only the 100 GB rule; Never is not never",
       [](auto& r) {
         // A size of 0 can't give a usable share, so the previews are held against the fixed limit
         // of 100 GB, which counts when reached exactly. The stored word is matched with its case,
         // so "Never" adds no sentence about discarding.
         VolumeInfo d = catalog_drive(true, true);
         d.total_bytes = 0;
         with_catalog(r, d);
         r.catalog.previews_bytes = 100'000'000'000ULL;
         r.lightroom.discard_1to1_previews = "Never";
       },
       "catalog.previews",
       {F("catalog.previews-big", "warning", "Lightroom's previews take up 100.0 GB",
          "The \"Photos 2024 Previews.lrdata\" file next to your catalog holds them.",
          kPreviewsFix)}},
  });
}

TEST(DoctorFindings, CameraRawCache) {
  // Offered with acr.cache-clear, which appears when the cache holds data and stays away at 0
  // bytes, as the second case shows. The final true marks that Lightroom must be closed first.
  const FindingAction clear{"clear-acr-cache", "Clear Camera Raw cache", "trash",
                            "Move the Camera Raw cache folder to the Trash? Quit Lightroom, "
                            "Photoshop and Bridge first. Lightroom rebuilds the cache as you edit "
                            "(the first few photos open a little slower).",
                            true};
  // The first case sets no limit, which is what makes the setting unknown. The findings about the
  // limit and about clearing are separate, so both can appear, and the limit comes first.
  check({
      {"unknown limit with data in use",
       [](auto& r) { r.camera_raw_cache.used_bytes = 3'400'000'000ULL; },
       "acr.",
       {F("acr.cache-unknown", "info", "Couldn't read the Camera Raw cache setting",
          "Camera Raw hasn't saved its settings on this Mac yet, so the cache size couldn't be "
          "checked.",
          "Check it in Lightroom: Lightroom Classic > Settings > Performance > Camera Raw Cache "
          "Settings. 20 to 50 GB is a good size."),
        F("acr.cache-clear", "info", "Camera Raw cache: 3.4 GB in use",
          "If editing shows odd colors, stale thumbnails or keeps stalling on the same photos, "
          "clearing this cache is a safe reset. It only holds temporary data that Lightroom "
          "rebuilds.",
          std::nullopt, {clear, kRevealCache})}},
      {"limit below 20 GB",
       [](auto& r) { r.camera_raw_cache.max_gb = 19.5; },
       "acr.",
       {F("acr.cache-small", "warning", "Camera Raw cache is small (19.5 GB)",
          "Lightroom keeps recently edited RAW files ready in this cache. At 19.5 GB it fills up "
          "fast during a big edit session, and Lightroom has to rebuild the same data again and "
          "again. (0 bytes in use now.)",
          "In Lightroom: Lightroom Classic > Settings > Performance > Camera Raw Cache Settings "
          "> Maximum Size: 20 GB (or 50 GB if you have the room).",
          {kRevealCache})}},
      {"limit of 20 GB is good",
       [](auto& r) {
         // A limit of 20 GB is the smallest that counts as good. The value 20.0 is shown without
         // its decimal, and 999 stays in plain bytes as it is below the first unit. The narrow
         // prefix hides any finding about clearing those bytes.
         r.camera_raw_cache.max_gb = 20.0;
         r.camera_raw_cache.used_bytes = 999;
       },
       "acr.cache-size",
       {F("acr.cache-size", "ok", "Camera Raw cache size is good (20 GB)",
          "999 bytes in use now.")}},
  });
}

TEST(DoctorFindings, Mac) {
  const std::string ram_fix_small =
      "Use Smart Previews for editing, keep other apps closed, and import small batches. More "
      "memory (a newer Mac) is the real fix.";
  // Memory is judged in GiB and shown rounded down, so one byte less than 8 GiB reads as 7 GB and
  // is a problem. Exactly 8 is a warning, and 16 is enough.
  check({
      {"one byte under 8 GiB",
       [](auto& r) { r.machine.ram_bytes = 8 * kGiB - 1; },
       "mac.",
       {F("mac.ram", "problem", "This Mac has 7 GB of memory",
          "That's below what Lightroom Classic needs (8 GB). Big sessions will freeze and crash.",
          ram_fix_small)}},
      {"8 GiB is the minimum",
       [](auto& r) { r.machine.ram_bytes = 8 * kGiB; },
       "mac.",
       {F("mac.ram", "warning", "This Mac has 8 GB of memory",
          "That runs Lightroom Classic, but it is the minimum. Hours of selecting and editing "
          "hundreds of photos will fill it up and slow everything down.",
          "Close browsers and other apps while editing, quit and reopen Lightroom every couple "
          "of hours in a long session, and edit with Smart Previews.")}},
      {"16 GiB with a quarter of it in swap",
       [](auto& r) {
         // Swap is weighed against this Mac's memory: 4 of 16 GiB is exactly a quarter, and only
         // more than that is reported. The wide prefix shows that no mac.swap comes along.
         r.machine.ram_bytes = 16 * kGiB;
         r.machine.swap_used_bytes = 4 * kGiB;
       },
       "mac.",
       {F("mac.ram", "ok", "16 GB of memory", "Enough for Lightroom Classic.")}},
      {"one byte more than a quarter in swap",
       [](auto& r) {
         // One byte over the quarter. The text gives swap in decimal units, so 4,294,967,297 bytes
         // read as 4.3 GB although the memory line counts in GiB.
         r.machine.ram_bytes = 16 * kGiB;
         r.machine.swap_used_bytes = 4 * kGiB + 1;
       },
       "mac.swap",
       {F("mac.swap", "warning", "Your Mac is short on memory right now",
          "macOS has moved 4.3 GB of memory onto the drive (swap). That's why things stall and "
          "the spinning wheel appears.",
          "Quit apps you aren't using (browsers with many tabs are the usual cause), or restart "
          "the Mac before a long editing session.")}},
      {"out of memory once, Low Power Mode, 14 days up, Intel",
       [](auto& r) {
         // The edges of four rules at once: a count of 1 is worded as "once", and 14 days is the
         // shortest time that asks for a restart. Memory size stays unset, so no mac.ram appears.
         // The two warnings come before the two notes.
         r.crashes.out_of_memory = 1;
         r.machine.low_power_mode = true;
         r.machine.uptime_days = 14;
         r.machine.apple_silicon = false;
       },
       "mac.",
       {F("mac.out-of-memory", "warning", "Your Mac ran low on memory once in the last 30 days",
          "Each time, macOS had to close programs on its own to free some up. When it picks "
          "Lightroom, it looks like Lightroom quitting for no reason.",
          "Keep fewer apps open while editing and restart the Mac before long sessions."),
        F("mac.low-power", "warning", "Low Power Mode is on",
          "It slows the processor and graphics to save battery, so Lightroom feels sluggish.",
          "Turn it off in System Settings > Battery (Low Power Mode: Never) while you edit, and "
          "plug in the charger."),
        F("mac.uptime", "info", "The Mac hasn't restarted in 14 days",
          "A restart clears out memory and stuck background helpers.",
          "Restart before your next big import or editing session."),
        F("mac.intel", "info", "This is an Intel Mac",
          "Lightroom Classic runs on it, but the AI tools (Denoise, masking, Remove) are much "
          "slower than on Apple silicon Macs.",
          "Run Denoise on a few photos at a time rather than hundreds at once.")}},
      {"out of memory twice; 13 days up; Low Power Mode off; Apple silicon",
       [](auto& r) {
         // The other side of the same rules. Two events switch the wording to "2 times", 13 days
         // is still quiet, and known good values for power mode and processor raise nothing, not
         // even an ok.
         r.crashes.out_of_memory = 2;
         r.machine.low_power_mode = false;
         r.machine.uptime_days = 13;
         r.machine.apple_silicon = true;
       },
       "mac.",
       {F("mac.out-of-memory", "warning", "Your Mac ran low on memory 2 times in the last 30 days",
          "Each time, macOS had to close programs on its own to free some up. When it picks "
          "Lightroom, it looks like Lightroom quitting for no reason.",
          "Keep fewer apps open while editing and restart the Mac before long sessions.")}},
  });
}

TEST(DoctorFindings, Lightroom) {
  const std::string update = "Update Lightroom Classic from the Creative Cloud app (Apps > Updates).";
  // The number is the major version named in the text. On macOS 15.1 and 26.0 that is 14, so 13.5
  // and 13.9 are too old while 14.0 passes. On macOS 12.7 even 10.0 is accepted. A too-old finding
  // takes the place of lr.version, so those cases list nothing else.
  const auto too_old = [&](const char* version, const char* macos, int t) {
    return F("lr.too-old", "warning",
             std::string("Lightroom Classic ") + version + " is old for macOS " + macos,
             "Versions older than " + std::to_string(t) +
                 " came out before this macOS. Old versions on a newer macOS are a common cause "
                 "of freezes and crashes.",
             update);
  };
  // Expects lr.version, the ok that closes most of these lists. It can stand beside a problem such
  // as lr.macos-too-old, because it only reports what is installed.
  const auto ok = [](const char* version, std::string detail = kLrVersionOk) {
    return F("lr.version", "ok", std::string("Lightroom Classic ") + version, detail);
  };
  check({
      {"not installed stops the other checks",
       [](auto& r) {
         // Both facts would feed other checks if Lightroom were installed. As it isn't, neither
         // the version nor the graphics setting is judged, and the text quotes the path from
         // bare_report.
         r.machine.macos = "15.1";
         r.lightroom.gpu_setting = "auto";
       },
       "lr.",
       {F("lr.not-installed", "info", "Lightroom Classic wasn't found in Applications",
          "Looked for /Applications/Adobe Lightroom Classic/Adobe Lightroom Classic.app.")}},
      {"macOS 14.0 is older than a minimum of 14.0.0",
       [](auto& r) {
         // Versions are compared part by part, and when one list ends first the shorter one is
         // older. So 14.0 against 14.0.0 falls short, as the last test of this file shows on the
         // bare lists.
         installed(r, "14.1", "14.0");
         r.lightroom.minimum_macos = "14.0.0";
       },
       "lr.",
       {F("lr.macos-too-old", "problem", "Lightroom Classic 14.1 needs macOS 14.0.0 or newer",
          "This Mac has macOS 14.0.",
          "Update macOS in System Settings > General > Software Update, or install an older "
          "Lightroom Classic from the Creative Cloud app (Other versions)."),
        ok("14.1")}},
      {"14.10 is newer than 14.9",
       [](auto& r) {
         // The parts are numbers, so 10 beats 9. Compared as text, 14.10 would sort before 14.9
         // and raise a false problem.
         installed(r, "14.1", "14.10");
         r.lightroom.minimum_macos = "14.9";
       },
       "lr.",
       {ok("14.1")}},
      {"13.5 on macOS 15.1", [](auto& r) { installed(r, "13.5", "15.1"); }, "lr.",
       {too_old("13.5", "15.1", 14)}},
      {"14.0 on macOS 15.1", [](auto& r) { installed(r, "14.0", "15.1"); }, "lr.", {ok("14.0")}},
      {"13.9 on macOS 26.0", [](auto& r) { installed(r, "13.9", "26.0"); }, "lr.",
       {too_old("13.9", "26.0", 14)}},
      {"macOS 12.7 never asks for a newer one", [](auto& r) { installed(r, "10.0", "12.7"); },
       "lr.", {ok("10.0")}},
      {"unknown version, two slices",
       [](auto& r) { installed(r, std::nullopt, "15.1", {"x86_64", "arm64"}); },
       "lr.",
       {ok("?", "Installed (x86_64 + arm64).")}},
      {"no slices known", [](auto& r) { installed(r, "14.2", "15.1", {}); }, "lr.",
       {ok("14.2", "Installed.")}},
      {"Intel-only Lightroom translated by Rosetta on Apple silicon",
       [](auto& r) {
         // Needs all three facts. The Intel-only slices and the Rosetta flag lead to a finding
         // each, and both count only on a Mac known to have Apple silicon.
         installed(r, "14.2", "15.1", {"x86_64"});
         r.machine.apple_silicon = true;
         r.lightroom.running_under_rosetta = true;
       },
       "lr.",
       {F("lr.rosetta", "problem", "Lightroom is running in Rosetta (Intel) mode",
          "It is translating itself instead of running natively, which makes it much slower and "
          "less stable.",
          "Quit Lightroom. In Finder open Applications > Adobe Lightroom Classic, click the app "
          "once, choose File > Get Info, and untick \"Open using Rosetta\". Then open it again."),
        F("lr.intel-only", "warning", "This Lightroom is an Intel-only version",
          "On an Apple silicon Mac it runs through Rosetta translation, which is much slower.",
          "Update Lightroom Classic from the Creative Cloud app."),
        ok("14.2", "Installed (x86_64).")}},
      {"Intel-only Lightroom on an Intel Mac, or on a Mac of unknown kind",
       [](auto& r) {
         // The processor kind is left unknown here, so even with the Rosetta flag set nothing is
         // said about translation. The same Intel-only version now just gets its ok.
         installed(r, "14.2", "15.1", {"x86_64"});
         r.lightroom.running_under_rosetta = true;
       },
       "lr.",
       {ok("14.2", "Installed (x86_64).")}},
      {"using more than half of memory",
       [](auto& r) {
         // One byte over half of 16 GiB. Half itself is still allowed, as the next case shows, and
         // the text shows the 8,589,934,593 bytes as 8.6 GB.
         installed(r, "14.2", "15.1");
         r.machine.ram_bytes = 16 * kGiB;
         r.lightroom.memory_bytes = 8 * kGiB + 1;
       },
       "lr.memory",
       {F("lr.memory", "warning", "Lightroom is using 8.6 GB of memory",
          "That's more than half of this Mac's memory. It grows during long sessions.",
          "Quit and reopen Lightroom to give the memory back; do this every couple of hours in "
          "a long session.")}},
      {"using exactly half of memory",
       [](auto& r) {
         // The empty list below is the point of this case: at exactly half, no lr.memory may
         // appear.
         installed(r, "14.2", "15.1");
         r.machine.ram_bytes = 16 * kGiB;
         r.lightroom.memory_bytes = 8 * kGiB;
       },
       "lr.memory",
       {}},
  });
}

TEST(DoctorFindings, GraphicsProcessorWord) {
  // Known stored words are turned into the ones Lightroom shows, with "none" and "disabled" both
  // becoming Off. The match is exact, so "OFF" and "2" aren't known and pass through unchanged,
  // which keeps an unexpected setting visible in the title.
  const std::pair<const char*, const char*> cases[] = {
      {"auto", "Auto"}, {"Auto", "Auto"},    {"custom", "Custom"}, {"off", "Off"},
      {"none", "Off"},  {"disabled", "Off"}, {"OFF", "OFF"},       {"2", "2"},
  };
  for (const auto& [stored, shown] : cases) {
    SCOPED_TRACE(stored);
    CheckupReport r = bare_report();
    // Needed because the graphics setting isn't judged while Lightroom counts as not installed;
    // without this line the list would be empty.
    installed(r, "14.2", "15.1");
    r.lightroom.gpu_setting = stored;
    EXPECT_EQ(judged(r, "lr.gpu"),
              std::vector<std::string>{show(F(
                  "lr.gpu", "info", std::string("Use Graphics Processor: ") + shown,
                  "This is Lightroom's setting for using the graphics chip.",
                  "If Lightroom glitches, shows black or garbled previews, or crashes while "
                  "editing, try Settings > Performance > Use Graphics Processor: Off. If that "
                  "fixes it, update macOS and Lightroom, then set it back to Auto."))});
  }
}

TEST(DoctorFindings, AdobeHelpers) {
  const std::string busy_fix =
      "Let Creative Cloud finish any update or sync before a big import. If it stays busy, quit "
      "Creative Cloud from its menu bar icon while you edit and open it again later.";
  // Without any helper there is neither a warning nor an ok, as there is nothing to call quiet.
  check({
      {"none running", [](auto&) {}, "adobe.", {}},
      {"50% and 2 GB in all are quiet",
       [](auto& r) {
         // The limits hold for the sum over all helpers: 30 + 20 is 50% and 1.5 + 0.5 is 2.0 GB.
         // Both sit exactly on their limit, and only going over makes them busy.
         r.adobe_processes = {{"Creative Cloud", 1, 30.0, 1'500'000'000ULL},
                              {"CoreSync", 2, 20.0, 500'000'000ULL}};
       },
       "adobe.",
       {F("adobe.quiet", "ok", "Adobe's background apps are quiet",
          "2 helpers running, 50% CPU, 2.0 GB of memory.")}},
      {"one byte more is busy",
       [](auto& r) {
         // 2,000,000,001 bytes in all, with no CPU used, so either limit is enough by itself. The
         // text still rounds to 2.0 GB and can look the same as in the quiet case.
         r.adobe_processes = {{"Creative Cloud", 1, 0.0, 1'500'000'001ULL},
                              {"CoreSync", 2, 0.0, 500'000'000ULL}};
       },
       "adobe.",
       {F("adobe.busy", "warning", "Adobe's background apps are busy right now",
          "Creative Cloud helpers are using 0% CPU and 2.0 GB of memory (Creative Cloud 0%, "
          "CoreSync 0%). They compete with Lightroom.",
          busy_fix)}},
      {"50.1% is busy and only the first three are named",
       [](auto& r) {
         // The sum is 20.4 + 12.6 + 9.1 + 5.0 + 3.0 = 50.1, over the limit though it is shown as
         // 50%. Each share is rounded by itself, so 12.6 becomes 13. The names follow the order of
         // the list, which decides which three appear, while the totals cover all five.
         r.adobe_processes = {{"Creative Cloud", 1, 20.4, 1000},
                              {"AdobeCRDaemon", 2, 12.6, 1000},
                              {"CoreSync", 3, 9.1, 1000},
                              {"AdobeIPCBroker", 4, 5.0, 1000},
                              {"Adobe Desktop Service", 5, 3.0, 1000}};
       },
       "adobe.",
       {F("adobe.busy", "warning", "Adobe's background apps are busy right now",
          "Creative Cloud helpers are using 50% CPU and 5.0 KB of memory (Creative Cloud 20%, "
          "AdobeCRDaemon 13%, CoreSync 9%). They compete with Lightroom.",
          busy_fix)}},
  });
}

TEST(DoctorFindings, Crashes) {
  const std::string detail =
      "From macOS's own crash reports on this Mac. Nothing was sent anywhere.";
  // The level of crash.lightroom depends on crashes alone: two are a warning and three a problem,
  // while five freezes without a crash stay a warning. Freezes just add to the title.
  check({
      {"nothing recorded",
       [](auto&) {},
       "crash.",
       {F("crash.none", "ok", "No Adobe crash reports in the last 30 days",
          "macOS hasn't recorded Lightroom or Creative Cloud crashing here.")}},
      {"two crashes are a warning",
       [](auto& r) { r.crashes.lightroom = 2; },
       "crash.",
       {F("crash.lightroom", "warning", "Lightroom crashed 2 times in the last 30 days", detail,
          kCrashFix, {kRevealCrashes})}},
      {"three crashes and a hang are a problem",
       [](auto& r) {
         // Both counts go into one title joined by "and". A count of one is written as "once", as
         // in the memory findings.
         r.crashes.lightroom = 3;
         r.crashes.lightroom_hangs = 1;
       },
       "crash.",
       {F("crash.lightroom", "problem",
          "Lightroom crashed 3 times and froze once in the last 30 days", detail, kCrashFix,
          {kRevealCrashes})}},
      {"hangs never raise the level",
       [](auto& r) { r.crashes.lightroom_hangs = 5; },
       "crash.",
       {F("crash.lightroom", "warning", "Lightroom froze 5 times in the last 30 days", detail,
          kCrashFix, {kRevealCrashes})}},
      {"only other Adobe programs crashed",
       [](auto& r) {
         // The list names programs with at least one crash, with crashes in brackets, so 2 + 1
         // matches the total of 3. Bridge only froze and is left out, and Lightroom has a finding
         // of its own. The single freeze of Creative Cloud isn't mentioned.
         r.crashes.other_adobe = 3;
         r.crashes.by_app = {{"Creative Cloud", 2, 1},
                             {"Adobe Lightroom Classic", 0, 4},
                             {"Adobe Bridge", 0, 2},
                             {"Adobe Desktop Service", 1, 0}};
       },
       "crash.",
       {F("crash.adobe", "warning", "Other Adobe apps crashed 3 times in the last 30 days",
          "Creative Cloud (2), Adobe Desktop Service (1). A crashing Creative Cloud or \"Adobe "
          "Desktop Service\" shows error boxes but doesn't harm your photos.",
          "Quit Creative Cloud from its menu bar icon and open it again, then install any "
          "updates it offers. If it keeps happening, restart the Mac.")}},
  });
}

TEST(DoctorFindings, WholeReportOrderSummaryAndTips) {
  CheckupReport r = bare_report();
  // The drives go in as warning, ok, problem, so the sorted result can't come from the order in
  // which they were added.
  r.volumes.push_back(drive("your Mac's main drive", "/", 30'000'000'000ULL, 30.0));      // warning
  r.volumes.push_back(drive("the drive with your Lightroom catalog", "/Volumes/Work",
                            900'000'000'000ULL, 90.0));                                      // ok
  r.volumes.push_back(drive("the drive with the Camera Raw cache", "/Volumes/Cache",
                            1'000'000'000ULL, 1.0));                                         // problem
  r.camera_raw_cache.max_gb = 10.0;                                                          // warning
  r.machine.ram_bytes = 32 * kGiB;                                                           // ok
  r.adobe_processes = {{"Creative Cloud", 1, 80.0, 1000}};                                   // warning
  judge_report(r);

  // Findings are sorted by level: problem, warning, info, ok. Within a level the groups keep their
  // order, here drives, cache, then Adobe helpers for the three warnings.
  std::vector<std::string> ids;
  for (const auto& f : r.findings) ids.push_back(f.id + " " + f.level);
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "space./Volumes/Cache problem", "space./ warning", "acr.cache-small warning",
                     "adobe.busy warning", "catalog.none info", "lr.not-installed info",
                     "space./Volumes/Work ok", "mac.ram ok", "crash.none ok"}));
  EXPECT_EQ(r.summary.problems, 1u);
  EXPECT_EQ(r.summary.warnings, 3u);
  EXPECT_EQ(r.summary.headline, "1 thing is likely to make Lightroom freeze or quit.");

  // All the tips are listed in a fixed order, and only the flag changes. The full drives make
  // standard-previews relevant and the missing catalog does the same for optimize. With 32 GiB of
  // memory and no crashes, smart-previews, batches and restart-lr stay off.
  std::vector<std::string> tips;
  for (const auto& t : r.tips) tips.push_back(t.id + (t.relevant ? " yes" : " no"));
  EXPECT_EQ(tips, (std::vector<std::string>{"standard-previews yes", "smart-previews no",
                                            "batches no", "pause-extras yes", "optimize yes",
                                            "restart-cc yes", "restart-lr no"}));
  // The places 5 and 1 rely on the tip order checked just above. A tip inserted before them moves
  // these two checks as well.
  EXPECT_EQ(r.tips[5].title, "When \"Adobe Desktop Service\" or Creative Cloud shows an error");
  EXPECT_EQ(r.tips[1].detail,
            "Tick \"Build Smart Previews\" when importing, then in Settings > Performance turn on "
            "\"Use Smart Previews instead of Originals for image editing\". Editing gets much "
            "lighter.");
}

TEST(DoctorFindings, Headline) {
  struct Case {
    const char* name;
    int problems, warnings;
    const char* headline;
  };
  // Problems win over warnings in the headline, and warnings show up in it only when there is no
  // problem. One and several differ in the verb too: "is" against "are".
  const Case cases[] = {
      {"one problem hides the warnings", 1, 4,
       "1 thing is likely to make Lightroom freeze or quit."},
      {"two problems", 2, 0, "2 things are likely to make Lightroom freeze or quit."},
      {"one warning", 0, 1, "1 thing could make Lightroom slow."},
      {"three warnings", 0, 3, "3 things could make Lightroom slow."},
      {"only info and ok", 0, 0, "Lightroom's setup looks healthy."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckupReport r = bare_report();
    // 1000 bytes at 1% is under both limits and gives exactly one problem for each drive added.
    // The same mount is used again and again on purpose: repeated drives are counted one by one
    // and not merged.
    for (int i = 0; i < c.problems; ++i)
      r.volumes.push_back(drive("your Mac's main drive", "/", 1000, 1.0));
    // 30 GB at 30% is over the limits for a problem but still a warning. The other findings of a
    // bare report are info or ok, so the totals match the numbers of drives added.
    for (int i = 0; i < c.warnings; ++i)
      r.volumes.push_back(drive("your Mac's main drive", "/", 30'000'000'000ULL, 30.0));
    judge_report(r);
    EXPECT_EQ(r.summary.problems, static_cast<uint64_t>(c.problems));
    EXPECT_EQ(r.summary.warnings, static_cast<uint64_t>(c.warnings));
    EXPECT_EQ(r.summary.headline, c.headline);
  }
}

TEST(DoctorFindings, WhichTipsAreRelevant) {
  struct Case {
    const char* name;
    std::function<void(CheckupReport&)> facts;
    std::set<std::string> relevant;
  };
  // The tips that become relevant together when the Mac is short of memory.
  const std::set<std::string> memory = {"standard-previews", "smart-previews", "batches",
                                        "pause-extras", "restart-lr"};
  // A missing catalog makes optimize relevant by itself, so cases about anything else put a good
  // one in place first. The cases hold this lambda by reference, which works because they run
  // inside this test.
  const auto with_catalog_ok = [](CheckupReport& r) {
    with_catalog(r, catalog_drive(true, true));
  };
  const Case cases[] = {
      {"an Intel Mac is short of memory for Lightroom",
       [&](auto& r) {
         // Being an Intel Mac is only an info among the findings, yet it turns on the same tips as
         // too little memory.
         with_catalog_ok(r);
         r.machine.apple_silicon = false;
       },
       memory},
      {"memory at ok is not", [&](auto& r) {
         with_catalog_ok(r);
         // Enough memory, and a good catalog, so no tip is relevant and the expected set is empty.
         r.machine.ram_bytes = 16 * kGiB;
       }, {}},
      {"memory at warning is", [&](auto& r) {
         with_catalog_ok(r);
         // 8 GiB is already a warning, and that level is enough; it needn't be a problem.
         r.machine.ram_bytes = 8 * kGiB;
       }, memory},
      {"no catalog counts as the catalog needing attention", [](auto&) {}, {"optimize"}},
      {"a drive at ok is not", [&](auto& r) {
         with_catalog_ok(r);
         // Far above both space limits. A drive has to be at least at warning before it makes a
         // tip relevant.
         r.volumes.push_back(drive("your Mac's main drive", "/", 900'000'000'000ULL, 90.0));
       }, {}},
      {"a drive at warning is", [&](auto& r) {
         with_catalog_ok(r);
         // The only change from the case above is less room, and it affects the size of previews
         // and nothing else.
         r.volumes.push_back(drive("your Mac's main drive", "/", 30'000'000'000ULL, 30.0));
       }, {"standard-previews"}},
      {"Lightroom crashing and using much memory", [&](auto& r) {
         with_catalog_ok(r);
         // The memory used by Lightroom is judged only once it counts as installed, so this line
         // must be here for the 9 GiB to matter. 9 of 16 GiB is more than half, while 16 GiB of
         // memory is itself ok, which keeps the other memory tips off.
         installed(r, "14.2", "15.1");
         r.crashes.lightroom = 1;
         r.machine.ram_bytes = 16 * kGiB;
         r.lightroom.memory_bytes = 9 * kGiB;
       }, {"batches", "restart-lr"}},
      {"other Adobe crashes", [&](auto& r) {
         with_catalog_ok(r);
         // One crash of another Adobe program is enough. It shares the batches tip with crashes of
         // Lightroom, but points to restarting Creative Cloud instead.
         r.crashes.other_adobe = 1;
       }, {"restart-cc", "batches"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckupReport r = bare_report();
    c.facts(r);
    judge_report(r);
    // Tips that don't apply stay in the list with their flag off, so the count is the same for any
    // report. A new tip needs this number changed.
    ASSERT_EQ(r.tips.size(), 7u);
    // A set, since the order of the tips is checked in the whole-report test and doesn't matter
    // here.
    std::set<std::string> relevant;
    for (const auto& t : r.tips)
      if (t.relevant) relevant.insert(t.id);
    EXPECT_EQ(relevant, c.relevant);
  }
}

TEST(DoctorFindings, VersionReaders) {
  // Reads the text before the first dot, ignoring spaces around it and allowing a plus sign.
  // 4294967296 is one more than 32 bits can hold, so it gives no value rather than a wrapped one,
  // and so does a part that is empty or no number.
  EXPECT_EQ(major_version(" 15 .1"), 15u);
  EXPECT_EQ(major_version("+14"), 14u);
  EXPECT_EQ(major_version("4294967296.1"), std::nullopt);
  EXPECT_EQ(major_version("x.1"), std::nullopt);
  EXPECT_EQ(major_version(".1"), std::nullopt);
  // Unlike major_version, this never gives up: a part that can't be read becomes 0, and an empty
  // text gives a single 0. An unreadable version therefore compares as very old.
  EXPECT_EQ(version_parts("12.x"), (std::vector<uint32_t>{12, 0}));
  EXPECT_EQ(version_parts(""), (std::vector<uint32_t>{0}));
  // When all shared parts are equal the shorter list is older, so 14 and 14.0 are not the same
  // version here. Equal lists are not older than each other.
  EXPECT_TRUE(version_older({14}, {14, 0}));
  EXPECT_FALSE(version_older({14, 10}, {14, 9}));
  EXPECT_FALSE(version_older({14, 0}, {14, 0}));
}

}  // namespace
}  // namespace sorvane
