// import-card end to end: selection, verified backup, sending, ledger rows and the
// safe-to-format verdict, always checking that the card itself was never changed.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "foundation/platform.hpp"
#include "fingerprint.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::Sandbox;

// Each test fills a pretend card in a sandbox, runs import-card on it and compares the printed
// JSON, the backup and watched folders and the ledger with exact expectations. The fixture
// prepares the card, the settings and a canned answer from df, so free space is whatever the test
// says. Runs made through import() are bracketed by a fingerprint of the whole card, while a test
// that calls sb_.run directly skips that check. Runs inside one test share the sandbox, so a later
// run sees the ledger and copies left by earlier ones and the order of steps matters.
constexpr const char* kDfHeader = "Filesystem 1024-blocks Used Available Capacity Mounted on\n";

// Builds a df answer in 1024-byte blocks where just the Available column varies: df_line(10)
// reports 10 KiB free. The other columns are constants and don't add up.
std::string df_line(uint64_t kib) {
  return std::string(kDfHeader) + "/dev/disk3s1 999999999999 1 " + std::to_string(kib) +
         " 1% /\n";
}

using testkit::tree_fingerprint;

// The path is relative to DCIM, and the zero padding makes name order equal number order: 26 gives
// 100CANON/IMG_0026.JPG. FreeSpaceRunsOutAtFile26 needs that to know which file comes 26th.
std::string fmt_name(int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "100CANON/IMG_%04d.JPG", i);
  return buf;
}

// Sets access and modification time to the same whole second. ASSERT_EQ leaves just this helper,
// so after a failure the calling test is marked failed but keeps running.
void set_mtime(const fs::path& p, time_t when) {
  struct timeval tv[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(p.c_str(), tv), 0);
}

class ImportCard : public ::testing::Test {
 protected:
  // backup_ is named but not created, so a test can tell whether a run made it. watched_ does
  // exist, so checks on it look for emptiness instead.
  void SetUp() override {
    card_ = sb_.make_card("EOS_DIGITAL");
    watched_ = sb_.root() / "Watched";
    backup_ = sb_.root() / "Backup";
    fs::create_directories(watched_);
    set_free_space(900000000);
    write_settings(json::object());
  }

  // One fixed answer, however often df is asked. A test that needs the answer to change between
  // calls writes df_sequence.json instead.
  void set_free_space(uint64_t kib) {
    sb_.set_fixture("df", json::array({{{"args", {"-Pk", "*"}}, {"stdout", df_line(kib)}}}));
  }

  // settings.json with the watched-folder override and whatever else the test needs.
  void write_settings(json extra) {
    json s = {{"watched_folder", watched_.native()}};
    // Extra keys are applied last, so a test can also replace watched_folder itself.
    for (auto& [k, v] : extra.items()) s[k] = v;
    sb_.write_file(sb_.support_dir() / "settings.json", s.dump());
  }

  // The time must be set after the bytes, because writing a file moves its modification time to
  // now. Both the dated backup folder and the ledger key come from that time, so a test that
  // expects 2024-05-01 depends on this order.
  fs::path add_card_file(const std::string& rel, const std::string& bytes,
                         time_t mtime = 1714521600 /* 2024-05-01 00:00 UTC */) {
    fs::path p = card_ / "DCIM" / rel;
    sb_.write_file(p, bytes);
    set_mtime(p, mtime);
    return p;
  }

  // The global --json flag goes before the subcommand, and the test's own arguments follow it. The
  // card is compared after failed and refused runs too. The check is an EXPECT because ASSERT
  // can't be used in a function that returns a value.
  testkit::RunResult import(std::vector<std::string> args) {
    std::vector<std::string> all = {"--json", "import-card"};
    all.insert(all.end(), args.begin(), args.end());
    // Taken afresh for each run, so changes the test itself made to the card beforehand don't
    // count as changes by the import.
    before_ = tree_fingerprint(card_);
    auto r = sb_.run(all);
    EXPECT_EQ(tree_fingerprint(card_), before_) << "the card was changed";
    return r;
  }

  // A missing folder and an empty one both give an empty list. Names are sorted because
  // directory_iterator promises no order; the sort is by byte, so IMG_0001-1.CR3 comes before
  // IMG_0001.xmp ('-' is below '.').
  std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().native());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Gives JSON null when the ledger file doesn't exist, which is not equal to an empty object. A
  // test comparing with json::object() therefore also proves that the file was written.
  json ledger() {
    fs::path p = sb_.support_dir() / "ledgers" / "card-imports.json";
    if (!fs::exists(p)) return json();
    return json::parse(sb_.read_file(p));
  }

  Sandbox sb_;
  fs::path card_, watched_, backup_;
  std::string before_;
};

TEST_F(ImportCard, FiltersChooseByKind) {
  add_card_file("100CANON/A.CR3", "raw");
  add_card_file("100CANON/B.JPG", "jpeg");
  add_card_file("100CANON/C.PNG", "png");
  add_card_file("100CANON/D.MP4", "video");
  struct Case {
    const char* filter;
    int selected, not_matching;
  } cases[] = {{"raw", 1, 3}, {"raw-jpeg", 3, 1}, {"photos", 3, 1}, {"all", 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    auto r = import({"--dry-run", "--filter", c.filter, "--backup", backup_.native()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto d = r.doc();
    EXPECT_EQ(d["on_card"], 4);
    EXPECT_EQ(d["selected"], c.selected);
    EXPECT_EQ(d["not_matching_filter"], c.not_matching);
    // Holds even for the filter that selects everything: a dry run copies nothing, so no file
    // gains a verified copy.
    EXPECT_EQ(d["safe_to_format"], false);
  }
  EXPECT_FALSE(fs::exists(backup_)) << "a dry run writes nothing";
  EXPECT_TRUE(names_in(watched_).empty());
  EXPECT_FALSE(fs::exists(sb_.support_dir() / "ledgers"));
}

// Five runs that build on each other: the default filter, then everything, then new files only,
// then all files again, and last a run after one copy was deleted. The default filter takes the
// CR3 and the JPG and leaves the MOV.
TEST_F(ImportCard, BackupThenSendThenRerun) {
  add_card_file("100CANON/IMG_0001.CR3", "raw bytes one");
  add_card_file("100CANON/IMG_0002.JPG", "jpeg bytes two");
  add_card_file("100CANON/IMG_0003.MOV", "video");

  auto r = import({"--backup", backup_.native()});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  auto d = r.doc();
  std::vector<std::string> keys;
  for (auto& [k, v] : d.items()) keys.push_back(k);
  // Comparing vectors pins the order of the fields as well as their names. The order isn't
  // alphabetical, so adding or moving a field in the output means editing this list.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "ok", "dry_run", "card", "card_path", "on_card", "selected",
                      "selected_bytes", "skipped_already_imported", "not_matching_filter",
                      "backup_folder", "backed_up", "backup_already_there", "sent",
                      "sent_from_backup", "problems", "destination", "verified_copies",
                      "safe_to_format", "safety", "message"}));
  EXPECT_EQ(d["card"], "EOS_DIGITAL");
  EXPECT_EQ(d["selected"], 2);
  EXPECT_EQ(d["backed_up"], 2);
  EXPECT_EQ(d["sent"], 2);
  EXPECT_EQ(d["sent_from_backup"], 2);
  EXPECT_EQ(d["not_matching_filter"], 1);
  // The video was not selected, so it has no verified copy: not safe yet.
  EXPECT_EQ(d["verified_copies"], 2);
  EXPECT_EQ(d["safe_to_format"], false);
  EXPECT_EQ(d["safety"],
            "Not safe to format yet: 1 of the 3 photos and videos on this card have no verified "
            "backup copy. Keep this card.");
  EXPECT_EQ(names_in(backup_ / "2024-05-01"),
            (std::vector<std::string>{"IMG_0001.CR3", "IMG_0002.JPG"}));
  EXPECT_EQ(names_in(watched_), (std::vector<std::string>{"IMG_0001.CR3", "IMG_0002.JPG"}));
  EXPECT_EQ(sb_.read_file(watched_ / "IMG_0001.CR3"), "raw bytes one");
  // Sent from a copy, never linked to the backup: the two must be separate files.
  struct stat a{}, b{};
  stat((watched_ / "IMG_0001.CR3").c_str(), &a);
  stat((backup_ / "2024-05-01" / "IMG_0001.CR3").c_str(), &b);
  // Hard links to one file share an inode. Both structs start zeroed, so if neither file could be
  // read the numbers would be equal and the check would fail rather than pass.
  EXPECT_NE(a.st_ino, b.st_ino);

  json l = ledger();
  // The key is name, size in bytes and modification time: "raw bytes one" is 13 bytes long.
  // Asserted first because indexing a missing key would quietly add a null row.
  ASSERT_TRUE(l.contains("IMG_0001.CR3|13|1714521600")) << l.dump(2);
  auto row = l["IMG_0001.CR3|13|1714521600"];
  EXPECT_EQ(row["card"], "EOS_DIGITAL");
  EXPECT_EQ(row["backup_path"], (backup_ / "2024-05-01" / "IMG_0001.CR3").native());
  EXPECT_EQ(row["size"], 13);
  EXPECT_EQ(row["sent_to_lightroom"], true);
  EXPECT_EQ(row["backup_sha256"].get<std::string>().size(), 64u);

  // With everything: the video is backed up too, and then the card is safe.
  r = import({"--backup", backup_.native(), "--filter", "all"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  d = r.doc();
  // The two photos have ledger rows from the first run, so just the video is left. The verdict
  // below still counts all three, since it covers copies made by earlier runs.
  EXPECT_EQ(d["selected"], 1);
  EXPECT_EQ(d["skipped_already_imported"], 2);
  EXPECT_EQ(d["safe_to_format"], true);
  EXPECT_EQ(d["safety"],
            "Every one of the 3 photos and videos on this card has a verified copy in " +
                backup_.native() + ". It is safe to format this card in the camera.");

  // New only: nothing left, still safe because the recorded copies are there.
  r = import({"--backup", backup_.native(), "--filter", "all"});
  d = r.doc();
  EXPECT_EQ(d["selected"], 0);
  EXPECT_EQ(d["safe_to_format"], true);
  // rfind from position 0 can match only at the very start, so this is a starts-with test.
  EXPECT_EQ(d["message"].get<std::string>().rfind("Nothing new on this card to import. ", 0), 0u);

  // All files again: every copy is found by name, size and hash; no second copy.
  r = import({"--backup", backup_.native(), "--filter", "all", "--all-files", "--no-send"});
  d = r.doc();
  EXPECT_EQ(d["backup_already_there"], 3);
  EXPECT_EQ(d["backed_up"], 0);
  EXPECT_EQ(names_in(backup_ / "2024-05-01").size(), 3u);

  // One recorded copy deleted: that file is unverified again.
  fs::remove(backup_ / "2024-05-01" / "IMG_0002.JPG");
  r = import({"--no-backup", "--filter", "all"});
  d = r.doc();
  // The verdict looks at the recorded copies on disk, even with backup off, instead of trusting
  // the ledger rows. Two copies remain, so one file of three is reported.
  EXPECT_EQ(d["safe_to_format"], false);
  EXPECT_EQ(d["safety"],
            "Not safe to format yet: 1 of the 3 photos and videos on this card have no verified "
            "backup copy. Keep this card.");
}

TEST_F(ImportCard, BackupFolderRefusals) {
  add_card_file("100CANON/IMG_0001.CR3", "raw");
  add_card_file("100CANON/IMG_0001.JPG", "jpeg");
  // The link's own path lies outside the card, so the folder has to be resolved before it can be
  // recognised as being on the card.
  fs::create_symlink(card_ / "DCIM", sb_.root() / "link-to-card");
  const fs::path photo = sb_.write_file("Shoot/IMG_9.JPG", "a photo, not a folder");
  // The whole error text is compared, so the reason for a refusal matters too. The link itself is
  // refused as being on the card, while a folder below it that doesn't exist yet is refused as a
  // protected item.
  struct Case {
    const char* name;
    std::string folder;
    std::string error;
  } cases[] = {
      {"on the card", (card_ / "DCIM").native(),
       "The backup folder can't be on the card being imported."},
      {"through a link into the card", (sb_.root() / "link-to-card").native(),
       "The backup folder can't be on the card being imported."},
      {"relative", "Backups",
       "The backup folder can't be used: path must be absolute and plain (no '..'): Backups"},
      {"protected", (sb_.root() / "Photos Library.photoslibrary" / "b").native(),
       "The backup folder can't be used: refusing to touch a protected item (Photos library, "
       "Lightroom catalog or camera card): " +
           (sb_.root() / "Photos Library.photoslibrary" / "b").native()},
      {"a new folder below a link into the card", (sb_.root() / "link-to-card" / "new").native(),
       "The backup folder can't be used: refusing to touch a protected item (Photos library, "
       "Lightroom catalog or camera card): " +
           (sb_.root() / "link-to-card" / "new").native()},
      {"a photo", photo.native(), "The backup folder " + photo.native() + " isn't a folder."},
      {"a new folder below a photo", (photo / "Backups").native(),
       "The backup folder " + (photo / "Backups").native() + " isn't a folder."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = import({"--backup", c.folder});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.doc()["error"], c.error);
  }
  // Sending was on in each of these runs, so a refused backup folder stops the whole import and
  // not just the backup.
  EXPECT_TRUE(names_in(watched_).empty());
  EXPECT_EQ(sb_.read_file(photo), "a photo, not a folder");
  // Refused before the run began: no ledger, no lock, no journal.
  EXPECT_FALSE(fs::exists(sb_.support_dir() / "ledgers"));

  auto r = import({"--no-backup", "--no-send"});
  // Exit code 1 goes with a single error and no run. A run that started but had problems exits
  // with 2 and lists them, as in DatedFolderBlockedByAFile.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.doc()["error"], "Nothing to do: choose a backup folder, sending to Lightroom, or both.");
}

TEST_F(ImportCard, ExistingFilesInTheBackupFolder) {
  add_card_file("100CANON/IMG_0001.CR3", "card bytes");
  add_card_file("100CANON/IMG_0002.CR3", "second");
  // A different file under the first name, and a link back onto the card under the second:
  // neither may count as the backup.
  sb_.write_file(backup_ / "2024-05-01" / "IMG_0001.CR3", "other file");
  // Reading through this link gives exactly the right bytes, so comparing contents alone would
  // accept it, although it would be lost when the card is formatted.
  fs::create_symlink(card_ / "DCIM" / "100CANON" / "IMG_0002.CR3",
                     backup_ / "2024-05-01" / "IMG_0002.CR3");

  auto r = import({"--backup", backup_.native(), "--no-send"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  auto d = r.doc();
  EXPECT_EQ(d["backed_up"], 2);
  EXPECT_EQ(d["backup_already_there"], 0);
  EXPECT_EQ(sb_.read_file(backup_ / "2024-05-01" / "IMG_0001.CR3"), "other file");
  // The number goes before the extension, and the file already holding the plain name keeps its
  // bytes.
  EXPECT_EQ(sb_.read_file(backup_ / "2024-05-01" / "IMG_0001-1.CR3"), "card bytes");
  EXPECT_EQ(sb_.read_file(backup_ / "2024-05-01" / "IMG_0002-1.CR3"), "second");
  EXPECT_EQ(d["safe_to_format"], true);
  EXPECT_EQ(d["destination"], nullptr);
  // The row must name the numbered copy. If it named the plain path, later checks would follow the
  // link back to the card.
  EXPECT_EQ(ledger()["IMG_0002.CR3|6|1714521600"]["backup_path"],
            (backup_ / "2024-05-01" / "IMG_0002-1.CR3").native());
}

TEST_F(ImportCard, DatedFolderBlockedByAFile) {
  add_card_file("100CANON/IMG_0001.CR3", "raw");
  // The backup folder itself is usable, so the run starts and the failure comes when the file is
  // copied, as a problem of that file rather than a refusal.
  sb_.write_file(backup_ / "2024-05-01", "a file where the folder should be");
  auto r = import({"--backup", backup_.native()});
  EXPECT_EQ(r.exit_code, 2);
  auto d = r.doc();
  EXPECT_EQ(d["ok"], false);
  ASSERT_EQ(d["problems"].size(), 1u);
  EXPECT_EQ(d["problems"][0]["file"], "IMG_0001.CR3");
  EXPECT_EQ(d["problems"][0]["reason"].get<std::string>().rfind("backup failed: ", 0), 0u);
  // Sending is on, yet a photo whose backup failed is not sent and gets no ledger row.
  EXPECT_EQ(d["sent"], 0);
  EXPECT_TRUE(names_in(watched_).empty());
  EXPECT_EQ(ledger(), json::object());
  EXPECT_EQ(d["safety"],
            "Not safe to format yet: 1 of the 1 photos and videos on this card have no verified "
            "backup copy, and some files had problems. Keep this card.");

  // The same failure in plain text. The first run recorded nothing, so the file still counts as
  // new and is tried again.
  auto text = sb_.run({"import-card", "--backup", backup_.native()});
  EXPECT_EQ(text.exit_code, 2);
  EXPECT_NE(text.out.find("\n  - IMG_0001.CR3: backup failed: "), std::string::npos) << text.out;
}

// Free space is asked again every 25 files. The 35 files left at file 26 hold 35000 bytes, more
// than the 10 KiB reported by then.
TEST_F(ImportCard, FreeSpaceRunsOutAtFile26) {
  for (int i = 1; i <= 60; ++i) add_card_file(fmt_name(i), std::string(1000, 'x'));
  // Calls: before the stage, before file 1, before file 26 (short), never again.
  json answers = json::array({{{"stdout", df_line(900000000)}},
                              {{"stdout", df_line(900000000)}},
                              {{"stdout", df_line(10)}}});
  sb_.write_file(sb_.fixtures_dir() / "df_sequence.json", answers.dump());
  auto r = import({"--backup", backup_.native(), "--no-send", "--filter", "all"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  auto d = r.doc();
  EXPECT_EQ(d["backed_up"], 25);
  // One problem, not 35: the shortage is reported for the first file that didn't fit and the
  // backup stops there.
  ASSERT_EQ(d["problems"].size(), 1u);
  EXPECT_EQ(d["problems"][0]["file"], "IMG_0026.JPG");
  EXPECT_EQ(d["problems"][0]["reason"].get<std::string>().rfind("There isn't enough free space", 0),
            0u);
  EXPECT_EQ(sb_.calls("df").size(), 3u);
}

TEST_F(ImportCard, ProgressOver250Files) {
  for (int i = 1; i <= 250; ++i) add_card_file(fmt_name(i), fmt::format("x{}", i));
  auto r = sb_.run({"--json", "import-card", "--no-backup", "--filter", "all", "--progress"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.doc()["sent"], 250);
  // Progress lines are read from the error stream, one JSON object per line, while the result
  // document is on standard output. Lines of other phases are skipped.
  std::vector<std::string> send_lines;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);)
    if (line.find("\"phase\":\"send\"") != std::string::npos) send_lines.push_back(line);
  // Files go in batches of 100, and done counts those sent before the batch starts: 0, 100, 200.
  // The last batch holds 50, and a closing line brings done to 250.
  EXPECT_EQ(send_lines,
            (std::vector<std::string>{
                R"({"done":0,"event":"progress","message":"Sending 1-100 of 250 to Lightroom...","phase":"send","total":250})",
                R"({"done":100,"event":"progress","message":"Sending 101-200 of 250 to Lightroom...","phase":"send","total":250})",
                R"({"done":200,"event":"progress","message":"Sending 201-250 of 250 to Lightroom...","phase":"send","total":250})",
                R"({"done":250,"event":"progress","message":"Sent","phase":"send","total":250})"}));
  EXPECT_EQ(names_in(watched_).size(), 250u);
  EXPECT_EQ(r.doc()["safety"],
            "Not safe to format: no verified backup was made (backup is off). Copies sent to "
            "Lightroom are not a verified backup. Keep this card until it's backed up.");
}

TEST_F(ImportCard, RawKeepsItsSidecarNameFree) {
  add_card_file("100CANON/IMG_0001.CR3", "raw");
  sb_.write_file(watched_ / "IMG_0001.xmp", "someone else's sidecar");
  auto r = import({"--no-backup"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(names_in(watched_), (std::vector<std::string>{"IMG_0001-1.CR3", "IMG_0001.xmp"}));
}

// A RAW and its sidecar are backed up under one shared stem and count as verified only together.
// The test shows that first, then damages the pair in four ways, checking each time that the card
// turns unsafe and that a full backup mends it. IMG_0008.JPG has no sidecar and stays verified
// throughout.
TEST_F(ImportCard, ARawFilesCardSidecarIsBackedUpWithItAndKeepsTheCardUnsafeUntilVerified) {
  const fs::path sidecar = add_card_file("100CANON/IMG_0007.XMP", "edits made on the card");
  add_card_file("100CANON/IMG_0007.CR2", "raw seven");
  add_card_file("100CANON/IMG_0008.JPG", "jpeg eight");
  const fs::path dated = backup_ / "2024-05-01";
  // Another file already holds the plain name's sidecar: the pair takes the next stem.
  sb_.write_file(dated / "IMG_0007.xmp", "another photo's sidecar");

  auto r = import({"--backup", backup_.native(), "--filter", "all"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  auto d = r.doc();
  EXPECT_EQ(d["on_card"], 2) << "a sidecar is not a photo";
  EXPECT_EQ(d["backed_up"], 2);
  EXPECT_EQ(d["safe_to_format"], true) << d.dump(2);
  EXPECT_EQ(sb_.read_file(dated / "IMG_0007-1.CR2"), "raw seven");
  EXPECT_EQ(sb_.read_file(dated / "IMG_0007-1.XMP"), "edits made on the card");
  EXPECT_EQ(ledger()["IMG_0007.CR2|9|1714521600"]["backup_path"],
            (dated / "IMG_0007-1.CR2").native());
  // The RAW keeps its plain name here, because the stem is taken in the backup folder and not in
  // the watched one.
  EXPECT_EQ(names_in(watched_), (std::vector<std::string>{"IMG_0007.CR2", "IMG_0008.JPG"}))
      << "no sidecar is sent from the card";

  // A rerun finds the pair in the backup by the photo's copy and the sidecar beside it.
  r = import({"--backup", backup_.native(), "--filter", "all", "--all-files", "--no-send"});
  d = r.doc();
  EXPECT_EQ(d["backup_already_there"], 2);
  EXPECT_EQ(d["safe_to_format"], true);

  const std::string unsafe =
      "Not safe to format yet: 1 of the 2 photos and videos on this card have no verified "
      "backup copy. Keep this card.";
  struct Case {
    const char* name;
    std::function<void()> spoil;
    // After --all-files: the sidecar's verified copy, and the RAW copy it is beside.
    const char* sidecar_copy;
    const char* raw_copy;
  };
  // When the sidecar copy is deleted, its name is free again, so it goes back beside
  // IMG_0007-1.CR2. In the other cases something still occupies that name and isn't overwritten,
  // so both files move on to the -2 stem, even though the first RAW copy is intact.
  const Case cases[] = {
      {"the sidecar's copy deleted",
       [&] { fs::remove(dated / "IMG_0007-1.XMP"); }, "IMG_0007-1.XMP", "IMG_0007-1.CR2"},
      {"the sidecar's copy replaced by other bytes",
       [&] {
         fs::remove(dated / "IMG_0007-1.XMP");
         sb_.write_file(dated / "IMG_0007-1.XMP", "edits made on the card, or nearly");
       },
       "IMG_0007-2.XMP", "IMG_0007-2.CR2"},
      {"the sidecar's copy a link to the card's sidecar",
       [&] {
         fs::remove(dated / "IMG_0007-1.XMP");
         fs::create_symlink(sidecar, dated / "IMG_0007-1.XMP");
       },
       "IMG_0007-2.XMP", "IMG_0007-2.CR2"},
      {"the sidecar edited on the card after the import",
       [&] {
         // The time is saved before the edit and put back after it, so it doesn't give the edit
         // away. The size and contents do: the text grows from 22 to 32 bytes.
         const struct stat before = [&] {
           struct stat st{};
           ::stat(sidecar.c_str(), &st);
           return st;
         }();
         sb_.write_file(sidecar, "edits made on the card, and more");
         set_mtime(sidecar, before.st_mtime);
       },
       "IMG_0007-2.XMP", "IMG_0007-2.CR2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the copies of the previous case, but not the ledger. Its rows still mark the photos
    // as imported, so the next run needs --all-files to copy them again.
    fs::remove_all(dated);
    sb_.write_file(dated / "IMG_0007.xmp", "another photo's sidecar");
    // Undoes the edit a case may have made to the sidecar on the card.
    sb_.write_file(sidecar, "edits made on the card");
    r = import({"--backup", backup_.native(), "--filter", "all", "--all-files", "--no-send"});
    // The card must be safe before the damage, or the unsafe verdict afterwards would prove
    // nothing.
    ASSERT_EQ(r.doc()["safe_to_format"], true) << r.out;
    c.spoil();
    // Neither this run's backup-off check nor a new-only rerun takes the photo alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--no-backup", "--filter", "all"},
          std::vector<std::string>{"--backup", backup_.native(), "--filter", "all", "--no-send"}}) {
      r = import(args);
      d = r.doc();
      // The one verified copy is the JPG. The RAW's own copy is untouched but doesn't count
      // without a matching sidecar.
      EXPECT_EQ(d["verified_copies"], 1) << r.out;
      EXPECT_EQ(d["safe_to_format"], false);
      EXPECT_EQ(d["safety"], unsafe);
    }
    // Backing up everything again mends it, never overwriting what is there.
    r = import({"--backup", backup_.native(), "--filter", "all", "--all-files", "--no-send"});
    d = r.doc();
    EXPECT_EQ(d["safe_to_format"], true) << r.out;
    // Compared with the sidecar as it is on the card now, so in the edited case the new copy must
    // hold the later text.
    EXPECT_EQ(sb_.read_file(dated / c.sidecar_copy), sb_.read_file(sidecar));
    EXPECT_EQ(sb_.read_file(dated / c.raw_copy), "raw seven");
    EXPECT_EQ(sb_.read_file(dated / "IMG_0007.xmp"), "another photo's sidecar");
  }
}

TEST_F(ImportCard, LocalDateNamesTheDatedFolder) {
  // 23:30 in New York on 1 May is already 2 May in UTC.
  add_card_file("100CANON/IMG_0001.CR3", "raw", 1714620600);
  // Set before the run so that the command sees it. A folder named by the UTC date would be
  // 2024-05-02, and the check below would fail.
  sb_.env()["TZ"] = "America/New_York";
  auto r = import({"--backup", backup_.native(), "--no-send"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(backup_ / "2024-05-01" / "IMG_0001.CR3"));
}

}  // namespace
