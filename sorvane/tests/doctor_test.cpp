// `sorvane doctor` end to end, with the stand-ins answering as a Mac would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <set>

#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty: an empty string is found at every position and the
// loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Big-endian whatever the host's own order, as a universal header needs: 0x0100000C becomes 01 00
// 00 0C. The brace list builds a string of exactly four chars, so zero bytes are kept instead of
// ending it.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The first bytes of a universal Lightroom executable with x86_64 and arm64 slices.
std::string universal_header() {
  std::string b("\xCA\xFE\xBA\xBE", 4);
  b += be32(2);
  // The tests expect the architectures in this same order, x86_64 before arm64.
  for (uint32_t cpu : {0x01000007u, 0x0100000Cu}) {
    std::string entry = be32(cpu);
    // An entry in a universal header is 20 bytes long. Only its first field, the CPU type, is
    // filled in; the rest stays zero. With the magic and the count, the header takes 8 + 2 * 20 =
    // 48 bytes.
    entry.resize(20, '\0');
    b += entry;
  }
  // The rest is zero padding with no code for either slice, so a reader can learn the
  // architectures only from the header.
  b.resize(6000, '\0');
  return b;
}

// Sets the access time along with the modification time, both to a whole second. A failed
// assertion returns from this helper only; the calling test goes on and is marked as failed.
void set_mtime(const fs::path& file, std::time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

class DoctorTest : public ::testing::Test {
 protected:
  // Copies a fixture set of testkit/fixtures into the sandbox's fixtures (later sets
  // replace files of earlier ones).
  void use_fixtures(const std::string& set) {
    // Files are replaced whole, not merged: if two sets both have rules for one program, only the
    // later set's rules remain. Call this before prepend_rule, or the copy can overwrite the added
    // rule.
    for (const auto& entry : fs::directory_iterator(fs::path(TESTKIT_DIR) / "fixtures" / set))
      fs::copy_file(entry.path(), box_.fixtures_dir() / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
  }

  // Puts one rule in front of a stand-in's rules, so it wins over the fixture set's.
  void prepend_rule(const std::string& program, const json& rule) {
    const fs::path file = box_.fixtures_dir() / (program + ".json");
    // A program without a rule file starts from an empty list, so a rule can be added without
    // loading a fixture set.
    json rules = fs::exists(file) ? json::parse(box_.read_file(file)) : json::array();
    rules.insert(rules.begin(), rule);
    box_.set_fixture(program, rules);
  }

  // Read from the sandbox's environment on each call, so changing the variable also moves the
  // place write_bundle writes to.
  fs::path app_path() { return *box_.env().at("VEK_LR_APP_PATH"); }
  fs::path acr_prefs() { return *box_.env().at("VEK_ACR_PREFS"); }

  // The executable's file name has to match CFBundleExecutable in the given plist, as it does in
  // both tests that call this.
  void write_bundle(const std::string& info_plist) {
    box_.write_file(app_path() / "Contents/Info.plist", info_plist);
    box_.write_file(app_path() / "Contents/MacOS/Adobe Lightroom Classic", universal_header());
  }

  // The report document with its time stamp checked and taken out, and the judgement
  // (summary, findings, tips) left to the tests of the judging rules.
  ordered_json doctor_json() {
    // The clock is read on both sides of the run because the minute may change in between. A run
    // from 10:04:59 to 10:05:01 may be stamped 10:04 or 10:05, and both are accepted; within one
    // minute the set holds a single entry.
    const std::time_t before = std::time(nullptr);
    auto r = box_.run({"--json", "doctor"});
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ordered_json doc = r.doc();
    // A missing stamp becomes an empty string, which fails the check below instead of throwing.
    const std::string stamp = doc.value("checked_at", "");
    std::set<std::string> allowed;
    for (std::time_t t : {before, after}) {
      char buf[32];
      struct tm tm;
      gmtime_r(&t, &tm);  // the sandbox runs the helper with TZ=UTC
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
      allowed.insert(buf);
    }
    EXPECT_TRUE(allowed.count(stamp)) << stamp;
    doc_stamp_ = stamp;
    doc["checked_at"] = "@NOW@";
    // Presence is checked before the assignment, because operator[] would add a missing key and
    // hide its absence. Overwriting an existing key keeps its place in the ordered document, so
    // the key order can still be compared.
    for (const char* key : {"summary", "findings", "tips"}) {
      EXPECT_TRUE(doc.contains(key)) << key;
      doc[key] = "@JUDGED@";
    }
    return doc;
  }

  // Fills in the sandbox's paths and leaves @NOW@ and @JUDGED@ alone, since doctor_json() puts
  // those same marks into the real report. The paths go into raw JSON text before parsing, so they
  // must not contain quotes or backslashes.
  ordered_json expected(const std::string& templ) const {
    std::string text = replace_all(templ, "@ROOT@", box_.root().string());
    text = replace_all(text, "@HOME@", box_.home().string());
    return ordered_json::parse(text);
  }

  testkit::Sandbox box_;
  std::string doc_stamp_;  // checked_at of the last doctor_json()
};

// The closing line of the text form. The JSON templates spell out the same sentence under
// "privacy", so a change of wording has to be made there too.
const char* const kPrivacy =
    "Checked on this Mac only. Nothing was changed and nothing was sent anywhere.";

TEST_F(DoctorTest, EveryProbeFailingStillGivesTheWholeDocument) {
  // No fixtures: every stand-in exits 1, and no file the checkup reads exists.
  const ordered_json doc = doctor_json();
  // Comparing dumps checks more than the values: key order counts, and 20.0 differs from 20.
  // Unknown figures are null, while the cache size and crash counts are 0. With no catalog found,
  // only the home and cache drives are listed.
  EXPECT_EQ(doc.dump(2), expected(R"({
  "app": "VEK Kestrune", "version": "0.2.0", "checked_at": "@NOW@",
  "summary": "@JUDGED@",
  "machine": {"model": null, "chip": null, "apple_silicon": null, "ram_bytes": null, "ram": null,
              "macos": null, "uptime_days": null, "swap_used_bytes": null, "low_power_mode": null},
  "lightroom": {"installed": false,
                "app_path": "@ROOT@/Applications/Adobe Lightroom Classic/Adobe Lightroom Classic.app",
                "version": null, "minimum_macos": null, "architectures": [], "running": false,
                "running_under_rosetta": null, "memory_bytes": null, "prefs_found": false,
                "gpu_setting": null, "standard_preview_size": null, "discard_1to1_previews": null},
  "catalog": {"catalog": null, "size_bytes": null, "previews_bytes": null,
              "smart_previews_bytes": null, "lock_file": null, "wal_file": null, "cloud": null},
  "camera_raw_cache": {"prefs_found": false, "path": "@HOME@/Library/Caches/Adobe Camera Raw 2",
                       "max_gb": null, "used_bytes": 0},
  "volumes": [
    {"label": "your Mac's main drive", "path": "@HOME@", "mount": null, "free_bytes": null,
     "total_bytes": null, "free": null, "free_pct": null, "internal": null, "solid_state": null,
     "protocol": null, "filesystem": null, "network": false},
    {"label": "the drive with the Camera Raw cache",
     "path": "@HOME@/Library/Caches/Adobe Camera Raw 2", "mount": null, "free_bytes": null,
     "total_bytes": null, "free": null, "free_pct": null, "internal": null, "solid_state": null,
     "protocol": null, "filesystem": null, "network": false}],
  "adobe_processes": [],
  "crashes": {"days": 30, "lightroom": 0, "lightroom_hangs": 0, "other_adobe": 0,
              "out_of_memory": 0, "by_app": []},
  "findings": "@JUDGED@", "tips": "@JUDGED@",
  "privacy": "Checked on this Mac only. Nothing was changed and nothing was sent anywhere."
})")
                             .dump(2));

  auto text = box_.run({"doctor"});
  EXPECT_EQ(text.exit_code, 0);
  // Header with a "%Y-%m-%d %H:%M" stamp (the run may fall in the next minute).
  EXPECT_TRUE(text.out.starts_with("Lightroom checkup (" + doc_stamp_.substr(0, 11)))
      << text.out;
  // The opening "Lightroom checkup (" has 19 characters and the stamp 16, so the closing bracket
  // must be at index 35. This checks the stamp's length without fixing its time of day.
  EXPECT_EQ(text.out.substr(35, 2), ")\n") << text.out;
  EXPECT_TRUE(text.out.ends_with("\n\n" + std::string(kPrivacy) + "\n")) << text.out;
}

TEST_F(DoctorTest, HealthyMacGivesEveryFigure) {
  use_fixtures("mac-healthy");
  const std::time_t now = std::time(nullptr);
  // Booted three days and one hour ago. The spare hour keeps the count of whole days at 3 however
  // long the run takes. The written date after the braces is fixed and does not agree with `sec`,
  // so the expected 3 has to come from `sec`.
  prepend_rule("sysctl", {{"args", {"-n", "kern.boottime"}},
                          {"stdout", "{ sec = " + std::to_string(now - 3 * 86400 - 3600) +
                                         ", usec = 0 } Thu May  1 08:00:00 2025\n"}});
  write_bundle(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleExecutable</key><string>Adobe Lightroom Classic</string>
  <key>CFBundleShortVersionString</key><string>14.1</string>
  <key>LSMinimumSystemVersion</key><string>13.0.0</string>
</dict></plist>)");

  // The catalog, with previews, a write-ahead file and no lock, on an external drive.
  const fs::path lr = box_.home() / "Pictures/Lightroom";
  const fs::path catalog = box_.write_file(lr / "Lightroom Catalog.lrcat", std::string(4096, 'c'));
  // The two preview files lie in different subfolders and must add up to 1000 + 2000 = 3000 bytes,
  // so the folder has to be measured recursively.
  box_.write_file(lr / "Lightroom Catalog Previews.lrdata/0/A.lrprev", std::string(1000, 'p'));
  box_.write_file(lr / "Lightroom Catalog Previews.lrdata/1/B.lrprev", std::string(2000, 'p'));
  box_.write_file(lr / "Lightroom Catalog Smart Previews.lrdata/0/A.dng", std::string(500, 's'));
  // Reported by its path only; its 10 bytes are not part of the catalog's expected size of 4096.
  box_.write_file(lr / "Lightroom Catalog.lrcat-wal", std::string(10, 'w'));
  // Matches the catalog's path alone, so the other drives still get the fixture set's answer.
  // Blocks are 1024 bytes: 953514584 available make 976398934016 bytes, shown as 976.4 GB, and
  // divided by the 1953514584 total they give 48.8 percent. The mount point contains a space, so
  // it can't be read as a single word.
  prepend_rule("df", {{"args", {"-Pk", catalog.string()}},
                      {"stdout",
                       "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                       "/dev/disk5s1 1953514584 1000000000 953514584 52% /Volumes/Photos SSD\n"}});
  // The question names the mount point that df returned, not the catalog's path. An answer for any
  // other argument would leave this drive's protocol and file system unproven.
  prepend_rule("diskutil", {{"args", {"info", "-plist", "/Volumes/Photos SSD"}},
                            {"stdout",
                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                             "<key>BusProtocol</key><string>USB</string>"
                             "<key>FilesystemType</key><string>exfat</string>"
                             "<key>Internal</key><false/><key>SolidState</key><true/>"
                             "</dict></plist>"}});

  // Camera Raw's cache in a folder of its own choosing, with an escaped name.
  const fs::path cache = box_.home() / "ACR & Cache";
  // The path is XML-escaped here and must come back as "ACR & Cache". Only then are the two files
  // below found, 300 + 200 = 500 bytes.
  box_.write_file(acr_prefs(),
                  "<x:xmpmeta><rdf:Description crs:NegativeCacheMaximumSize=\"20\" "
                  "crs:NegativeCachePath2=\"" +
                      box_.home().string() + "/ACR &amp; Cache\"/></x:xmpmeta>");
  box_.write_file(cache / "Cache0001.dat", std::string(300, 'x'));
  box_.write_file(cache / "Cache0002.dat", std::string(200, 'x'));

  const fs::path reports = box_.home() / "Library/Logs/DiagnosticReports";
  // With a window of 30 days, the report from 40 days ago is dropped and one Lightroom crash
  // remains. The .hang file counts as a hang of Creative Cloud, not as a crash under other_adobe;
  // JetsamEvent counts as out of memory, and Safari is not counted.
  for (const auto& [name, days] : std::vector<std::pair<std::string, int>>{
           {"Adobe Lightroom Classic-2025-05-01-093000.ips", 1},
           {"Adobe Lightroom Classic-2025-04-20-093000.ips", 40},
           {"Creative Cloud_2025-04-30-101010_Mac.hang", 2},
           {"JetsamEvent-2025-05-01-120000.ips", 3},
           {"Safari-2025-05-01-120000.ips", 1}}) {
    box_.write_file(reports / name, "{}");
    // Must follow the write, which would set the time back to now. The dates in the names are
    // fixed, so the ages come from here.
    set_mtime(reports / name, now - days * 86400);
  }

  std::set<std::string> before;
  // Taken after the last setup write and before the run, so any path that appears or vanishes is
  // the run's doing.
  for (const auto& e : fs::recursive_directory_iterator(box_.root())) before.insert(e.path());

  const ordered_json doc = doctor_json();
  EXPECT_EQ(doc.dump(2), expected(R"({
  "app": "VEK Kestrune", "version": "0.2.0", "checked_at": "@NOW@",
  "summary": "@JUDGED@",
  "machine": {"model": "MacBookPro18,3", "chip": "Apple M1 Pro", "apple_silicon": true,
              "ram_bytes": 17179869184, "ram": "16 GB", "macos": "15.2", "uptime_days": 3,
              "swap_used_bytes": 537395200, "low_power_mode": false},
  "lightroom": {"installed": true,
                "app_path": "@ROOT@/Applications/Adobe Lightroom Classic/Adobe Lightroom Classic.app",
                "version": "14.1", "minimum_macos": "13.0.0", "architectures": ["x86_64", "arm64"],
                "running": false, "running_under_rosetta": null, "memory_bytes": null,
                "prefs_found": true, "gpu_setting": "1", "standard_preview_size": "2048",
                "discard_1to1_previews": "never"},
  "catalog": {"catalog": {"name": "Lightroom Catalog",
                          "path": "@HOME@/Pictures/Lightroom/Lightroom Catalog.lrcat", "exists": true},
              "size_bytes": 4096, "previews_bytes": 3000, "smart_previews_bytes": 500,
              "lock_file": null, "wal_file": "@HOME@/Pictures/Lightroom/Lightroom Catalog.lrcat-wal",
              "cloud": null},
  "camera_raw_cache": {"prefs_found": true, "path": "@HOME@/ACR & Cache", "max_gb": 20.0,
                       "used_bytes": 500},
  "volumes": [
    {"label": "your Mac's main drive", "path": "@HOME@", "mount": "/System/Volumes/Data",
     "free_bytes": 430206418944, "total_bytes": 994662584320, "free": "430.2 GB", "free_pct": 43.3,
     "internal": true, "solid_state": true, "protocol": "Apple Fabric", "filesystem": "apfs",
     "network": false},
    {"label": "the drive with your Lightroom catalog",
     "path": "@HOME@/Pictures/Lightroom/Lightroom Catalog.lrcat", "mount": "/Volumes/Photos SSD",
     "free_bytes": 976398934016, "total_bytes": 2000398934016, "free": "976.4 GB", "free_pct": 48.8,
     "internal": false, "solid_state": true, "protocol": "USB", "filesystem": "exfat",
     "network": false}],
  "adobe_processes": [
    {"name": "Creative Cloud", "pid": 412, "cpu_pct": 12.5, "memory_bytes": 209715200},
    {"name": "CCXProcess", "pid": 433, "cpu_pct": 4.0, "memory_bytes": 100663296},
    {"name": "AdobeIPCBroker", "pid": 388, "cpu_pct": 0.3, "memory_bytes": 53596160},
    {"name": "CoreSync", "pid": 610, "cpu_pct": 0.3, "memory_bytes": 41943040}],
  "crashes": {"days": 30, "lightroom": 1, "lightroom_hangs": 0, "other_adobe": 0,
              "out_of_memory": 1,
              "by_app": [{"name": "Adobe Lightroom Classic", "crashes": 1, "hangs": 0},
                         {"name": "Creative Cloud", "crashes": 0, "hangs": 1}]},
  "findings": "@JUDGED@", "tips": "@JUDGED@",
  "privacy": "Checked on this Mac only. Nothing was changed and nothing was sent anywhere."
})")
                             .dump(2));

  // Read-only: the run left no file behind but the stand-ins' own log.
  std::set<std::string> after;
  for (const auto& e : fs::recursive_directory_iterator(box_.root())) after.insert(e.path());
  // Removed from both sets, so the comparison holds whether or not the log existed before the run.
  after.erase((box_.root() / "kit.log").string());
  before.erase((box_.root() / "kit.log").string());
  EXPECT_EQ(after, before);

  // Each drive was measured once, the catalog's and the cache's at their own paths.
  std::vector<std::string> df_paths;
  // Argument 0 is the -Pk option and argument 1 the path. The cache is measured too, although the
  // expected volumes have no entry of its own for it.
  for (const auto& c : box_.calls("df")) df_paths.push_back(c.args.at(1));
  EXPECT_EQ(df_paths, (std::vector<std::string>{box_.home(), catalog, cache}));
}

TEST_F(DoctorTest, LightroomRunningWithItsProcessFigures) {
  use_fixtures("mac-healthy");
  // Loaded second so that its files replace those of the healthy set.
  use_fixtures("mac-lightroom-running");
  const ordered_json doc = doctor_json();
  const auto& lr = doc["lightroom"];
  EXPECT_EQ(lr["running"], true);
  EXPECT_EQ(lr["running_under_rosetta"], false);
  EXPECT_EQ(lr["memory_bytes"], 2516582400u);
  std::vector<std::string> names;
  for (const auto& p : doc["adobe_processes"]) names.push_back(p["name"]);
  // Lightroom itself is left out; its Camera Raw helper is not.
  EXPECT_EQ(names, (std::vector<std::string>{"Creative Cloud", "AdobeCRDaemon", "AdobeIPCBroker",
                                             "CoreSync"}));
  std::vector<std::vector<std::string>> pgrep;
  // Collected before the second run below, so the list holds the calls of one run. In the pattern,
  // [L] matches a plain L, but the pattern's own text has a bracket there, so a command line that
  // merely carries the pattern does not match itself.
  for (const auto& c : box_.calls("pgrep")) pgrep.push_back(c.args);
  EXPECT_EQ(pgrep, (std::vector<std::vector<std::string>>{
                       {"-f", "[L]ightroom Classic.app/Contents/MacOS"},
                       {"-f", "[L]ightroom Classic.app/Contents/MacOS/"}}));

  // Translated by Rosetta: the flags word has bit 0x20000.
  prepend_rule("ps", {{"args", {"-o", "flags=,rss=", "-p", "742"}}, {"stdout", "0x24004 1024\n"}});
  const ordered_json translated = doctor_json();
  EXPECT_EQ(translated["lightroom"]["running_under_rosetta"], true);
  EXPECT_EQ(translated["lightroom"]["memory_bytes"], 1048576u);
}

TEST_F(DoctorTest, CatalogInSyncedFolders) {
  use_fixtures("mac-healthy");  // Finder syncs Documents to iCloud Drive
  struct Case {
    const char* name;
    std::string catalog;  // under home
    json cloud;
  };
  const Case cases[] = {
      {"Documents synced by iCloud Drive", "Documents/LR/Cat.lrcat",
       "iCloud Drive (Desktop & Documents)"},
      {"Dropbox through CloudStorage", "Library/CloudStorage/Dropbox/LR/Cat.lrcat", "Dropbox"},
      {"Dropbox folder in home", "Dropbox (Personal)/LR/Cat.lrcat", "Dropbox"},
      {"Pictures", "Pictures/LR/Cat.lrcat", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box_.write_file(box_.home() / c.catalog, "catalog");
    // The cases share one sandbox. Each new rule goes in front of the previous case's, so the
    // latest catalog path wins. The path is stored with "~/" and must be reported with the home
    // folder written out.
    prepend_rule("defaults", {{"args", {"export", "com.adobe.LightroomClassicCC7", "-"}},
                              {"stdout",
                               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                               "<key>libraryToLoad20</key><string>~/" +
                                   c.catalog + "</string></dict></plist>"}});
    const ordered_json doc = doctor_json();
    EXPECT_EQ(doc["catalog"]["catalog"]["path"], (box_.home() / c.catalog).string());
    // Converted to plain json so both sides have the same type; the nullptr of the last case
    // compares equal to a JSON null.
    EXPECT_EQ(json(doc["catalog"]["cloud"]), c.cloud);
  }
}

TEST_F(DoctorTest, OldTextFormInfoPlist) {
  // The old format allows a comment line and unquoted values. 12.0 is unquoted here and must still
  // be reported as the string "12.0", not as a number.
  write_bundle(
      "// written by an old tool\n{\n  CFBundleExecutable = \"Adobe Lightroom Classic\";\n"
      "  CFBundleShortVersionString = \"13.5\";\n  LSMinimumSystemVersion = 12.0;\n}\n");
  const ordered_json doc = doctor_json();
  EXPECT_EQ(doc["lightroom"]["installed"], true);
  EXPECT_EQ(doc["lightroom"]["version"], "13.5");
  EXPECT_EQ(doc["lightroom"]["minimum_macos"], "12.0");
  EXPECT_EQ(json(doc["lightroom"]["architectures"]), json({"x86_64", "arm64"}));
}

TEST_F(DoctorTest, PathThatIsNotUtf8IsAnErrorNotACrash) {
  // The byte 0xFF can't occur in valid UTF-8. Only the variable is changed and no such file is
  // created, so the bad bytes reach the report through the path alone.
  box_.env()["VEK_LR_APP_PATH"] = (box_.root() / "Light\xffroom.app").string();
  auto r = box_.run({"--json", "doctor"});
  EXPECT_EQ(r.exit_code, 1);
  const ordered_json doc = r.doc();
  EXPECT_EQ(doc["ok"], false);
  // The error message has to be valid JSON itself, so the bad byte is shown as U+FFFD, the bytes
  // EF BF BD.
  EXPECT_EQ(doc["error"],
            "The checkup report can't be printed: path contains invalid UTF-8 "
            "characters: " +
                (box_.root() / "Light\xEF\xBF\xBDroom.app").string());
  // The text form prints no paths, so it still works.
  EXPECT_EQ(box_.run({"doctor"}).exit_code, 0);
}

TEST_F(DoctorTest, PathsNeverReachProgramsAsOptions) {
  box_.write_file(acr_prefs(), "<x crs:NegativeCachePath2=\"-cache\"/>");
  auto r = box_.run({"--json", "doctor"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The report keeps the path as the preferences have it; only the programs get the form with "./"
  // in front.
  EXPECT_EQ(r.doc()["camera_raw_cache"]["path"], "-cache");
  std::vector<std::string> df, diskutil;
  for (const auto& c : box_.calls("df")) df.push_back(c.args.back());
  for (const auto& c : box_.calls("diskutil")) diskutil.push_back(c.args.back());
  EXPECT_EQ(df, (std::vector<std::string>{box_.home(), "./-cache"}));
  // No fixtures are loaded, so df gives no mount point and diskutil is asked about the paths
  // themselves. That is why both lists are the same.
  EXPECT_EQ(diskutil, (std::vector<std::string>{box_.home(), "./-cache"}));
}

}  // namespace
