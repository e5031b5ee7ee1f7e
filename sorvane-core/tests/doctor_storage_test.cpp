/*
 * Checks how the doctor finds the Lightroom catalog and measures the storage around it. It covers
 * the files that sit beside a catalog, cloud folders that sync it, the choice between current and
 * recent catalogs, and the drives involved. Path and text rules are tested with tables, while the
 * probes work on real files in a sandbox or on scripted df and diskutil output. Preferences lead
 * to a catalog, the catalog path leads to its companions and cloud service, and a path leads
 * through df to a mount that diskutil is asked about. A figure that cannot be measured stays
 * absent, which is kept apart from a measured zero.
 */
#include <gtest/gtest.h>

#include "doctor/storage.hpp"
#include "doctor_test_support.hpp"
#include "sandbox.hpp"

namespace sorvane {
namespace {

using testing::ScriptedSystem;

TEST(DoctorStorage, CatalogCompanionPaths) {
  struct Case {
    const char* catalog;
    const char* previews;
    const char* smart;
    const char* lock;
    const char* wal;
  };
  // Preview folders are named after the catalog without its last extension, while the lock and wal
  // names are added to the full file name. So "my.v2.lrcat" gives "my.v2 Previews.lrdata" but
  // "my.v2.lrcat.lock". A name that is just ".lrcat" has no extension under the std::filesystem
  // rules and is kept whole.
  const Case cases[] = {
      {"/Users/me/Pictures/LR/Lightroom Catalog.lrcat",
       "/Users/me/Pictures/LR/Lightroom Catalog Previews.lrdata",
       "/Users/me/Pictures/LR/Lightroom Catalog Smart Previews.lrdata",
       "/Users/me/Pictures/LR/Lightroom Catalog.lrcat.lock",
       "/Users/me/Pictures/LR/Lightroom Catalog.lrcat-wal"},
      {"/LR/my.v2.lrcat", "/LR/my.v2 Previews.lrdata", "/LR/my.v2 Smart Previews.lrdata",
       "/LR/my.v2.lrcat.lock", "/LR/my.v2.lrcat-wal"},
      {"/LR/.lrcat", "/LR/.lrcat Previews.lrdata", "/LR/.lrcat Smart Previews.lrdata",
       "/LR/.lrcat.lock", "/LR/.lrcat-wal"},
      {"/", "/ Previews.lrdata", "/ Smart Previews.lrdata", "/.lock", "/-wal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.catalog);
    const CatalogCompanions p = catalog_companion_paths(c.catalog);
    EXPECT_EQ(p.previews, c.previews);
    EXPECT_EQ(p.smart_previews, c.smart);
    EXPECT_EQ(p.lock, c.lock);
    EXPECT_EQ(p.wal, c.wal);
  }
  // A name that is not UTF-8 is taken as text with U+FFFD.
  EXPECT_EQ(catalog_companion_paths("/LR/Cat\xff.lrcat").lock, "/LR/Cat\xEF\xBF\xBD.lrcat.lock");
}

TEST(DoctorStorage, ICloudFlags) {
  struct Case {
    const char* name;
    const char* dict;  // the XML dictionary's body; nullptr for no preferences
    bool desktop;
    bool documents;
  };
  // A missing enabled key does not switch syncing off, but a present one must be true or the
  // integer 1. The same two forms are needed for the folder keys, so the string 1 and the integer
  // 2 count as off.
  const Case cases[] = {
      {"no preferences", nullptr, false, false},
      {"enabled key missing", "<key>FXICloudDriveDocuments</key><integer>1</integer>", false, true},
      {"enabled as 1, desktop true",
       "<key>FXICloudDriveEnabled</key><integer>1</integer><key>FXICloudDriveDesktop</key><true/>"
       "<key>FXICloudDriveDocuments</key><false/>",
       true, false},
      {"enabled stored as false",
       "<key>FXICloudDriveEnabled</key><false/><key>FXICloudDriveDocuments</key><true/>", false,
       false},
      {"enabled as a string",
       "<key>FXICloudDriveEnabled</key><string>1</string><key>FXICloudDriveDocuments</key><true/>",
       false, false},
      {"the string 1 is not the integer 1", "<key>FXICloudDriveDesktop</key><string>1</string>",
       false, false},
      {"integer 2", "<key>FXICloudDriveDesktop</key><integer>2</integer>", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PlistValue> prefs;
    if (c.dict) prefs = parse_plist(std::string("<plist><dict>") + c.dict + "</dict></plist>");
    // The pointer refers into the optional above, which therefore has to stay alive during the
    // call. Null stands for preferences that could not be read.
    const ICloudFlags f = icloud_flags(prefs ? &*prefs : nullptr);
    EXPECT_EQ(f.desktop_synced, c.desktop);
    EXPECT_EQ(f.documents_synced, c.documents);
  }
}

TEST(DoctorStorage, CloudService) {
  testkit::Sandbox box;
  const fs::path home = box.home();
  // The order is desktop, then documents, so only the Documents folder is synced here.
  const ICloudFlags documents{false, true};
  struct Case {
    const char* name;
    std::string relative;  // under home
    ICloudFlags flags;
    std::optional<std::string> cloud;
  };
  // Under Library/CloudStorage the service is the part of the folder name before the first dash;
  // when that part is empty, a general phrase is used. Directly under home, a service name may be
  // followed by a space and more text, as in "Dropbox (Personal)", but not by further letters, so
  // "Dropboxes" is no match. Desktop and Documents count only when their own flag is set.
  const Case cases[] = {
      {"iCloud Drive folder",
       "Library/Mobile Documents/com~apple~CloudDocs/LR/Cat.lrcat",
       {},
       "iCloud Drive"},
      {"Google Drive",
       "Library/CloudStorage/GoogleDrive-me@example.com/My Drive/LR/Cat.lrcat",
       {},
       "Google Drive"},
      {"OneDrive", "Library/CloudStorage/OneDrive-Personal/LR/Cat.lrcat", {}, "OneDrive"},
      {"nameless service", "Library/CloudStorage/-odd/Cat.lrcat", {}, "a cloud storage service"},
      {"Dropbox with account", "Dropbox (Personal)/LR/Cat.lrcat", {}, "Dropbox"},
      {"Box Sync", "Box Sync/LR/Cat.lrcat", {}, "Box"},
      {"pCloud with a dash", "pCloud Drive - me/Cat.lrcat", {}, "pCloud Drive"},
      {"not a service folder", "Dropboxes/LR/Cat.lrcat", {}, std::nullopt},
      {"Documents synced", "Documents/LR/Cat.lrcat", documents,
       "iCloud Drive (Desktop & Documents)"},
      {"Documents not synced", "Documents/LR/Cat.lrcat", {}, std::nullopt},
      {"Desktop while only Documents syncs", "Desktop/Cat.lrcat", documents, std::nullopt},
      {"Pictures", "Pictures/LR/Cat.lrcat", documents, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The paths need not exist: the test falls back to the path as given.
    EXPECT_EQ(cloud_service(home / c.relative, home, c.flags), c.cloud);
  }
  // A link into a synced folder is judged by where it leads.
  box.write_file(home / "Dropbox/LR/Real.lrcat", "x");
  fs::create_directories(home / "Pictures");
  // Judged by its own location the link lies in Pictures, which gives no service in the table
  // above. The answer "Dropbox" can only come from resolving it.
  fs::create_symlink(home / "Dropbox/LR/Real.lrcat", home / "Pictures/Link.lrcat");
  EXPECT_EQ(cloud_service(home / "Pictures/Link.lrcat", home, {}), "Dropbox");
}

TEST(DoctorStorage, ChoosingTheCatalog) {
  testkit::Sandbox box;
  // Only the path is made here. The file is written further down, so the first choice runs with
  // the current catalog missing.
  const fs::path current = box.root() / "Current.lrcat";
  const fs::path old = box.write_file("Old.lrcat", "x");
  const fs::path older = box.write_file("Older.lrcat", "x");
  fs::create_directories(box.root() / "Folder.lrcat");

  LightroomPrefs prefs;
  prefs.catalog_to_load = current;
  // The order matters: the folder comes first and must be skipped, then the first existing file is
  // taken, even though a later one exists too.
  prefs.recent_catalogs = {box.root() / "Folder.lrcat", old, older};
  EXPECT_EQ(choose_catalog(prefs), old);  // the current one is missing, a folder is no catalog

  box.write_file(current, "x");
  EXPECT_EQ(choose_catalog(prefs), current);

  prefs.catalog_to_load = box.root() / "Gone.lrcat";
  prefs.recent_catalogs.clear();
  // When nothing on the list exists, the configured path is returned although it is missing, so
  // the report can say which catalog was expected.
  EXPECT_EQ(choose_catalog(prefs), box.root() / "Gone.lrcat");

  const CatalogInfo info = probe_catalog(prefs, box.home(), {});
  ASSERT_TRUE(info.catalog);
  // A missing catalog is still described, but without sizes or companion files.
  EXPECT_FALSE(info.catalog->exists);
  EXPECT_FALSE(info.size_bytes);
  EXPECT_FALSE(info.lock_file);

  // Empty preferences are the case that gives no catalog at all.
  EXPECT_FALSE(choose_catalog(LightroomPrefs{}));
}

TEST(DoctorStorage, CatalogFacts) {
  testkit::Sandbox box;
  const fs::path dir = box.home() / "Pictures/LR";
  const fs::path catalog = box.write_file(dir / "Cat.lrcat", std::string(1234, 'c'));
  // This file lies one folder deeper than the next one. The expected 150 bytes are 100 + 50, so
  // the size has to be summed through subfolders.
  box.write_file(dir / "Cat Previews.lrdata/a/b.lrprev", std::string(100, 'p'));
  box.write_file(dir / "Cat Previews.lrdata/c.lrprev", std::string(50, 'p'));
  // The name is right, but it is not a folder, so no preview size may be reported.
  box.write_file(dir / "Cat Smart Previews.lrdata", "a plain file, not a folder");
  // The lock counts by being there; its size of 0 does not matter.
  box.write_file(dir / "Cat.lrcat.lock", "");
  LightroomPrefs prefs;
  prefs.catalog_to_load = catalog;
  const CatalogInfo info = probe_catalog(prefs, box.home(), {});
  ASSERT_TRUE(info.catalog);
  EXPECT_EQ(info.catalog->name, "Cat");
  EXPECT_EQ(info.size_bytes, 1234u);
  EXPECT_EQ(info.previews_bytes, 150u);
  EXPECT_FALSE(info.smart_previews_bytes);
  EXPECT_EQ(info.lock_file, dir / "Cat.lrcat.lock");
  EXPECT_FALSE(info.wal_file);
  EXPECT_FALSE(info.cloud);

  // The plain file has to go first, because a folder cannot be created under a name already taken
  // by a file. The empty folder then measures 0 bytes, which is an answer, unlike the absent value
  // above.
  fs::remove(dir / "Cat Smart Previews.lrdata");
  fs::create_directories(dir / "Cat Smart Previews.lrdata");
  EXPECT_EQ(probe_catalog(prefs, box.home(), {}).smart_previews_bytes, 0u);
}

TEST(DoctorStorage, DfFigures) {
  const std::string header = "Filesystem 1024-blocks Used Available Capacity Mounted on\n";
  struct Case {
    const char* name;
    std::string line;
    bool parses;
    uint64_t total = 0;
    uint64_t free = 0;
    std::string mount = {};
    bool network = false;
  };
  // Figures are in blocks of 1024 bytes: 971350180 * 1024 = 994662584320. The mount is what
  // follows the fifth word, with runs of spaces joined into one, so "My   Card" comes back as "My
  // Card". A device that starts with "//" or has the form "host:/path" marks a network share. The
  // last row holds 2^54 blocks, which is 2^64 bytes and does not fit, so the whole line is
  // refused.
  const Case cases[] = {
      {"local", "/dev/disk3s5 971350180 510234567 420123456 55% /System/Volumes/Data\n", true,
       994662584320, 430206418944, "/System/Volumes/Data"},
      {"mount with spaces", "/dev/disk5s1  1000  10  990  1%  /Volumes/My   Card\n", true, 1024000,
       1013760, "/Volumes/My Card"},
      {"smb share", "//me@nas/photos 2000 1000 1000 50% /Volumes/photos\n", true, 2048000, 1024000,
       "/Volumes/photos", true},
      {"nfs share", "nas:/export 2000 1000 1000 50% /Volumes/export\n", true, 2048000, 1024000,
       "/Volumes/export", true},
      {"five words", "/dev/disk3s5 971350180 510234567 420123456 55%\n", false},
      {"total not a number", "/dev/disk3s5 lots 510234567 420123456 55% /\n", false},
      {"KiB times 1024 overflows", "/dev/disk3s5 18014398509481984 0 1 0% /\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = parse_df_figures(header + c.line);
    // This stops the test on a mismatch, so the figures below are not read from an empty optional.
    ASSERT_EQ(f.has_value(), c.parses);
    if (!f) continue;
    EXPECT_EQ(f->total_bytes, c.total);
    EXPECT_EQ(f->free_bytes, c.free);
    EXPECT_EQ(f->mount, c.mount);
    EXPECT_EQ(f->network_device, c.network);
  }
  EXPECT_FALSE(parse_df_figures(header));
  // 430206418944 of 994662584320 is about 43.2515 percent, rounded to one decimal place.
  EXPECT_EQ(free_percent(430206418944, 994662584320), 43.3);
  EXPECT_EQ(free_percent(1, 2000), 0.1);  // 0.5 rounds away from zero
  EXPECT_EQ(free_percent(5, 5), 100.0);
  // A total of 0 gives no percentage instead of a division by zero.
  EXPECT_FALSE(free_percent(0, 0));
}

TEST(DoctorStorage, Volumes) {
  testkit::Sandbox box;
  auto system = std::make_shared<ScriptedSystem>();
  auto ctx = testing::scripted_context(system);
  const std::string header = "Filesystem 1024-blocks Used Available Capacity Mounted on\n";
  const fs::path home = box.home();
  // The home folder exists; the cache folder does not, so its drive is measured at the
  // nearest existing ancestor.
  system->answer("df -Pk " + home.native(), header + "/dev/disk3s5 1000 500 500 50% /\n");
  // The mount differs from the one for home, but the figures are the same. That pair is what the
  // shared container check further down relies on.
  system->answer("df -Pk " + (home / "Library").native(),
                 header + "/dev/disk3s1 1000 500 500 50% /Data\n");
  // The question is put to the mount that df reported, "/", and not to the home path. SolidState
  // is a string here on purpose of the type check below, where only a boolean is accepted.
  system->answer("diskutil info -plist /",
                 "<plist><dict><key>Internal</key><true/><key>SolidState</key><string>yes</string>"
                 "<key>BusProtocol</key><string>PCI-Express</string>"
                 "<key>FilesystemType</key><string>apfs</string></dict></plist>");
  system->answer("df -Pk ./relative", header + "/dev/disk9 0 0 0 0% /Volumes/Empty\n");
  const fs::path share_dir = box.root() / "Share";
  fs::create_directories(share_dir);
  // The cache path ends in Library/Caches/ACR, and this is its nearest existing ancestor. Without
  // it the search would go up to home and use the other df answer.
  fs::create_directories(home / "Library");
  system->answer("diskutil info -plist " + share_dir.native(),
                 "<plist><dict><key>FilesystemType</key><string>smbfs</string></dict></plist>");

  std::vector<VolumeInfo> volumes{probe_volume(ctx, "your Mac's main drive", home)};
  ASSERT_TRUE(volumes[0].mount);
  EXPECT_EQ(*volumes[0].mount, "/");
  // 500 blocks are 512000 bytes, and the text divides by 1000, which gives 512.0 KB.
  EXPECT_EQ(volumes[0].free, "512.0 KB");
  EXPECT_EQ(volumes[0].free_pct, 50.0);
  EXPECT_EQ(volumes[0].internal, true);
  EXPECT_FALSE(volumes[0].solid_state);  // not a boolean
  EXPECT_EQ(volumes[0].protocol, "PCI-Express");
  EXPECT_EQ(volumes[0].filesystem, "apfs");
  EXPECT_FALSE(volumes[0].network);

  // Another mount, but the same free and total bytes: the same APFS container.
  add_volume(ctx, "the drive with the Camera Raw cache", home / "Library/Caches/ACR", volumes);
  // The list keeps its size because a drive that is already present is not added a second time
  // under another label.
  EXPECT_EQ(volumes.size(), 1u);

  // A relative path reaches df as "./relative"; a zero total gives no percentage.
  add_volume(ctx, "the drive with the Camera Raw cache", "relative", volumes);
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(volumes[1].total_bytes, 0u);
  EXPECT_FALSE(volumes[1].free_pct);
  // The entry keeps the path as it was given, without the "./" that was added for df.
  EXPECT_EQ(volumes[1].path, "relative");

  // df failing: no figures, diskutil asked about the probe path, filesystem marks a share.
  VolumeInfo share = probe_volume(ctx, "x", share_dir);
  EXPECT_FALSE(share.mount);
  EXPECT_FALSE(share.free_bytes);
  EXPECT_TRUE(share.network);
  // With no mount from df, the existing folder itself is what diskutil is asked about.
  EXPECT_EQ(system->call_lines().back(), "diskutil info -plist " + share_dir.native());

  // Two drives that both failed df are not the same drive.
  VolumeInfo a, b;
  // Two empty optionals compare equal, so comparing the byte counts alone would merge drives that
  // were never measured. Figures have to be present before they can match.
  EXPECT_FALSE(same_drive(a, b));
}

}  // namespace
}  // namespace sorvane
