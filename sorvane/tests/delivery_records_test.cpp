// What the delivery journals say after a run stopped at an exact step (the test kit's
// preload stops the helper at the N-th move or removal in its staging folder), with other
// commands run in between, an hour passing, Lightroom taking what arrived, and journal
// files forged or odd: each photo reaches Lightroom once, none is recorded as sent that
// never arrived, and no backup counts on a journal's word alone.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <map>

#include "fingerprint.hpp"
#include "foundation/file_digest.hpp"
#include "foundation/platform.hpp"
#include "send_files_support.hpp"

namespace {

using namespace sendtest;
using nlohmann::json;
using testkit::visible_files;

// Modification time of every photo that add_photos writes. The forged card entries repeat it
// inside their key, so an entry can match a file on the card.
constexpr time_t kTaken = 1714521600;  // 2024-05-01 00:00 UTC

std::string photo_name(int i) { return fmt::format("IMG_{:04d}.JPG", i); }

class DeliveryRecords : public ::testing::Test {
 protected:
  // Each test starts with a sandbox of its own, and the tests that walk a table of cases call
  // make_sandbox again, so that no journal or staging folder of one case reaches the next.
  DeliveryRecords() { make_sandbox(); }

  // Every path is derived anew because it lies under the root of the sandbox just made. photos_
  // has to be emptied with them, since expect_each_photo_once takes it as the full list of what
  // should arrive.
  void make_sandbox() {
    sb_ = std::make_unique<testkit::Sandbox>();
    watched_ = sb_->root() / "Auto Import";
    taken_ = sb_->root() / "Imported by Lightroom";
    card_ = sb_->make_card("EOS_DIGITAL");
    shoot_ = sb_->root() / "Shoot";
    other_ = sb_->root() / "Other";
    fs::create_directories(watched_);
    fs::create_directories(taken_);
    standard_setup(*sb_, watched_);
    // expect_each_photo_once compares whole contents with the bytes add_photos wrote, so a run
    // that put metadata into a photo would fail it.
    write_settings(*sb_, {{"watched_folder", watched_.native()}, {"carry_metadata", false}});
    photos_.clear();
  }

  // The same photos on the card, in a folder of the user's and selected in Photos.
  void add_photos(int n) {
    json selection = json::array(), library = json::object();
    for (int i = 1; i <= n; ++i) {
      // The number at the front keeps the contents distinct, as the letters repeat after 26
      // photos. Photo 1 is "photo 1 " and 500 times "b", 508 bytes in all.
      const std::string bytes = fmt::format("photo {} ", i) + std::string(500, char('a' + i % 26));
      for (const fs::path& folder : {card_ / "DCIM" / "100CANON", shoot_}) {
        const fs::path p = sb_->write_file(folder / photo_name(i), bytes);
        // Set after the write, which would otherwise leave the current time on the file.
        const struct timeval tv[2] = {{kTaken, 0}, {kTaken, 0}};
        ASSERT_EQ(::utimes(p.c_str(), tv), 0);
      }
      // The id ties the selected photo to its original: photo 1 is "P1/L0/001" in the selection
      // and the key of the same name in the library.
      const std::string id = fmt::format("P{}/L0/001", i);
      selection.push_back({{"id", id}, {"filename", photo_name(i)}});
      library[id] = {{"originals", {{{"name", photo_name(i)}, {"text", bytes}}}}};
      photos_[photo_name(i)] = bytes;
    }
    sb_->write_file(sb_->fixtures_dir() / "photos.json",
                    json{{"selection", selection}, {"library", library}}.dump());
    // Not entered in photos_: a test that really sends it has to pass it to expect_each_photo_once
    // as `more`.
    sb_->write_file(other_ / "OTHER.JPG", "another photo");
  }

  std::vector<std::string> command(const std::string& which) const {
    if (which == "import-card") return {"--json", "import-card", "--no-backup"};
    if (which == "send-files") return {"--json", "send-files", shoot_.native()};
    return {"--json", "send-photos"};
  }

  // The run stopped by `rules`; true when the preload stopped it.
  bool run_stopped(const std::vector<std::string>& args, const std::string& rules) {
    // The rules are taken back before returning, so the retry and the commands in between run to
    // their end. A process's own exit status lies between 0 and 255, so -1 can't be mistaken for
    // one.
    sb_->stop_at(rules);
    const testkit::RunResult r = sb_->run(args);
    sb_->stop_at("");
    return r.exit_code == -1;
  }

  void lightroom_takes_what_arrived() {
    // The listing is complete before the first rename, so moving files away doesn't disturb the
    // loop.
    for (const auto& [name, bytes] : visible_files(watched_)) fs::rename(watched_ / name, taken_ / name);
  }

  void an_hour_passes() {
    // 7200 seconds back is well past the hour. Only the entries directly in the staging folder are
    // aged, a link itself rather than its target, and a staging folder that doesn't exist yet
    // simply gives nothing to do.
    const struct timespec old[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sb_->support_dir() / "staging", ec))
      ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  }

  // Every photo in Lightroom (its watched folder, or taken from there) exactly once.
  void expect_each_photo_once(const Files& more = {}) const {
    Files arrived = visible_files(watched_);
    const Files taken = visible_files(taken_);
    // Counted before the two listings are merged, because insert drops a name that is already
    // there. If IMG_0001.JPG were in both folders, the merged map would still equal the expected
    // one, and only the count, one too high, would tell. A second copy under another name fails
    // the comparison of the maps instead.
    const size_t count = arrived.size() + taken.size();
    arrived.insert(taken.begin(), taken.end());
    Files expected = photos_;
    expected.insert(more.begin(), more.end());
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(count, expected.size()) << "a photo arrived twice";
  }

  fs::path journal(const std::string& stem) const {
    return sb_->support_dir() / "ledgers" / (stem + ".journal.json");
  }

  // Held by pointer so that make_sandbox can replace it in the middle of a test.
  std::unique_ptr<testkit::Sandbox> sb_;
  fs::path watched_, taken_, card_, shoot_, other_;
  Files photos_;
};

TEST_F(DeliveryRecords, PreviewsAndOtherCommandsBetweenAKillAndTheRetryAnHourLaterSendNothingTwice) {
  enum Preview { ImportPreview, FilesPreview, OtherFilesPreview, PhotosPlan };
  // The arguments are built at each call, not once in the table, because make_sandbox changes
  // shoot_ and other_ for every case.
  auto preview = [&](Preview p) -> std::vector<std::string> {
    switch (p) {
      case ImportPreview:
        return {"--json", "import-card", "--no-backup", "--dry-run"};
      case FilesPreview:
        return {"--json", "send-files", "--dry-run", shoot_.native()};
      case OtherFilesPreview:
        return {"--json", "send-files", "--dry-run", (other_ / "OTHER.JPG").native()};
      case PhotosPlan:
        return {"--json", "send-photos", "--plan"};
    }
    return {};
  };
  const struct {
    const char* command;
    const char* between;
    std::vector<Preview> runs;
  } cases[] = {
      {"import-card", "its dry run", {ImportPreview}},
      {"import-card", "the other commands' previews", {OtherFilesPreview, PhotosPlan}},
      {"send-files", "its dry run", {FilesPreview}},
      {"send-files", "the other commands' previews", {ImportPreview, PhotosPlan}},
      {"send-photos", "its plan", {PhotosPlan}},
      {"send-photos", "the other commands' previews", {ImportPreview, OtherFilesPreview}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + ", then " + c.between);
    make_sandbox();
    add_photos(120);  // batches of 100 and 20
    // The 51st move lies inside the first batch of 100, so the stop leaves that batch half
    // delivered and the second untouched.
    ASSERT_TRUE(run_stopped(command(c.command), "move:51:KILL"));
    // With the arrived photos gone from the watched folder, the retry can learn of them only from
    // the journal. The aged staging folder then tests that a preview doesn't sweep away what the
    // retry still needs.
    lightroom_takes_what_arrived();
    an_hour_passes();
    for (Preview p : c.runs) {
      const testkit::RunResult r = sb_->run(preview(p));
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    const testkit::RunResult again = sb_->run(command(c.command));
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    expect_each_photo_once();
    // Once the retry has taken the journal over, its staging folder goes with the next sweep.
    an_hour_passes();
    // A preview is enough to set off the sweep. Before the retry the same preview had to leave the
    // stopped run able to resume; now nothing may remain.
    ASSERT_EQ(sb_->run(preview(c.runs.front())).exit_code, 0);
    EXPECT_TRUE(fs::is_empty(sb_->support_dir() / "staging"));
  }
}

TEST_F(DeliveryRecords, AStopThenAKillWhileTheStagingFolderGoesRecordsOnlyWhatArrived) {
  // Ctrl-C at the 3rd of 8 moves, then a kill at the 2nd removal of the staging folder's
  // contents (import-card makes its staged copies itself: a temporary's removal each).
  const struct {
    const char* command;
    // With 8 photos, import-card removes 8 temporaries first, so its 10th removal is the 2nd one
    // of the folder's contents. send-photos has no such temporaries and counts from there
    // directly.
    const char* rules;
  } cases[] = {{"import-card", "move:3:INT,remove:10:KILL"},
               {"send-photos", "move:3:INT,remove:2:KILL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    make_sandbox();
    add_photos(8);
    ASSERT_TRUE(run_stopped(command(c.command), c.rules));
    // The move at which INT arrives is still completed, so three photos are there and the retry
    // has 8 - 3 = 5 left to send.
    ASSERT_EQ(visible_files(watched_).size(), 3u);
    const testkit::RunResult again = sb_->run(command(c.command));
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(again.doc()["sent"], 5) << again.out;
    expect_each_photo_once();
  }
}

// Each forged entry claims that a card photo was staged, has since left the staging folder and has
// a backup copy. That copy exists but holds only zeros. The test leaves open whether the import
// believes the entry and skips the photo, or copies it again; it checks that the reported numbers
// agree with what is in the backup folder.
TEST_F(DeliveryRecords, ForgedCardEntriesNeverMakeACardSafeToFormat) {
  const struct {
    const char* name;
    const char* staged_folder;  // in the staging folder, where the forged copies are not
    bool sha_of_card_file;      // the recorded SHA-256: the card file's, or the zeros'
  } cases[] = {
      {"staged in a work folder, zeros recorded", "card-20240501-000000-1-0", false},
      {"staged in a work folder, the card file's hash recorded", "card-20240501-000000-1-0",
       true},
      {"staged outside the staging folder", "../../Elsewhere", true},
      {"staged in a subfolder reached by '..'", "x/../../Elsewhere", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_sandbox();
    add_photos(4);
    const fs::path backup = sb_->root() / "Backup";
    const fs::path zeros_folder = sb_->root() / "Zeros";
    const fs::path staged_folder = sb_->support_dir() / "staging" / c.staged_folder;
    fs::create_directories(staged_folder);
    fs::create_directories(backup);
    json entries = json::array();
    for (int i = 1; i <= 4; ++i) {
      const std::string bytes = photos_[photo_name(i)];
      // As long as the photo, so that a comparison of sizes alone would accept it as the backup.
      const fs::path zeros = sb_->write_file(zeros_folder / photo_name(i), std::string(bytes.size(), '\0'));
      // The zeros' hash agrees with the false copy, the other with the photo. The file in shoot_
      // serves for the second because it has the same bytes as the one on the card.
      const std::string sha = sorvane::sha256_file(c.sha_of_card_file ? shoot_ / photo_name(i) : zeros).sha256;
      // The folder in `staged` exists but the file doesn't, as if the copy had already been moved
      // on. The key is name, size and modification time: "IMG_0001.JPG|508|1714521600" for the
      // first photo.
      entries.push_back(
          {{"staged", (staged_folder / photo_name(i)).native()},
           {"name", photo_name(i)},
           {"device", 1},
           {"inode", 1},
           {"size", bytes.size()},
           {"sha256", ""},
           {"delivered", false},
           {"record",
            {{"key", fmt::format("{}|{}|{}", photo_name(i), bytes.size(), kTaken)},
             {"imported_at", "2024-05-01 10:00:00"},
             {"card", "EOS_DIGITAL"},
             {"size", std::to_string(bytes.size())},
             {"backup_path", zeros.native()},
             {"backup_sha256", sha}}}});
    }
    sb_->write_file(journal("card-imports"), entries.dump(2));
    const testkit::RunResult r =
        sb_->run({"--json", "import-card", "--backup", backup.native()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const json doc = r.doc();
    // Whatever the journal made of the photos, only copies really in the backup vouch.
    EXPECT_EQ(doc["verified_copies"], doc["backed_up"]) << r.out;
    // Four photos are on the card, so three backed up must give false, and so must none when the
    // import skipped them all on the journal's word.
    EXPECT_EQ(doc["safe_to_format"], doc["backed_up"] == 4) << r.out;
    EXPECT_EQ(visible_files(backup / "2024-05-01").size(), doc["backed_up"].get<size_t>());
  }
}

// The record describes the user's file exactly by path, size and time, so an entry that was
// believed would make the send skip it as already delivered. None of the staged paths lies in a
// work folder inside the staging folder, and the file has to be sent in every case.
TEST_F(DeliveryRecords, AForgedSendFilesEntryDoesNotKeepAUsersFileFromBeingSent) {
  const struct {
    const char* name;
    const char* staged;  // in the staging folder; its folder is made to exist, not the file
  } cases[] = {
      {"the user's own file", ""},
      {"a file gone from a folder outside the staging folder", "../Gone/IMG.JPG"},
      {"a staged path leading out by '..'", "files-1/../../Gone/IMG.JPG"},
      {"a file in the staging folder itself", "IMG.JPG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_sandbox();
    add_photos(1);
    const fs::path file = shoot_ / photo_name(1);
    // An empty `staged` stands for the user's own file, which exists; the other paths name files
    // that don't.
    const fs::path staged =
        *c.staged ? sb_->support_dir() / "staging" / c.staged : file;
    // The folder is there and only the file is missing, so a missing folder can't be the reason
    // why the entry is turned down.
    fs::create_directories(staged.parent_path());
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Read back from the file so that the entry agrees with it to the nanosecond. The fraction is
    // padded to nine digits: "1714521600.000000000".
    const struct timespec modified = sorvane::platform::modification_time(st);
    const json entries = json::array(
        {{{"staged", staged.native()},
          {"name", "IMG_9999.JPG"},
          {"device", 1},
          {"inode", 1},
          {"size", st.st_size},
          {"sha256", ""},
          {"delivered", false},
          {"record",
           {{"source", fs::canonical(file).native()},
            {"size", std::to_string(st.st_size)},
            {"modified", fmt::format("{}.{:09}", modified.tv_sec, modified.tv_nsec)}}}}});
    sb_->write_file(journal("send-files"), entries.dump(2));
    const testkit::RunResult r = sb_->run({"--json", "send-files", file.native()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.doc()["sent"], 1) << r.out;
    expect_each_photo_once();
  }
}

TEST_F(DeliveryRecords, AnotherSendBetweenAKillAndTheRetryKeepsWhatTheStoppedSendDelivered) {
  add_photos(250);  // batches of 100, 100 and 50
  // The kill comes before the 151st move, so 150 photos have arrived: the first batch and half of
  // the second. The retry owes the remaining 50 and the last batch of 50, which makes the 100
  // expected below, although another send has used the journal since.
  ASSERT_TRUE(run_stopped(command("send-files"), "move:151:KILL"));
  lightroom_takes_what_arrived();
  const testkit::RunResult other = sb_->run({"--json", "send-files", (other_ / "OTHER.JPG").native()});
  ASSERT_EQ(other.exit_code, 0) << other.out << other.err;
  EXPECT_EQ(other.doc()["sent"], 1);
  const testkit::RunResult again = sb_->run(command("send-files"));
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(again.doc()["sent"], 100);
  expect_each_photo_once({{"OTHER.JPG", "another photo"}});

  // That retry took the stopped send into account: the next send of the folder is a new one.
  const testkit::RunResult next = sb_->run(command("send-files"));
  ASSERT_EQ(next.exit_code, 0) << next.out << next.err;
  // 250 rather than 0 shows that the retry left no entry behind that would hold back a deliberate
  // second send.
  EXPECT_EQ(next.doc()["sent"], 250);
}

TEST_F(DeliveryRecords, AKillWhileAFinishedSendRemovesItsRecordsLeavesARetryNothingToSend) {
  add_photos(250);  // three batches, each with a journal file of its own
  // Counted: only the removals of journal files (the batch files, then older ones).
  sb_->env()["KIT_STOP_MATCH"] = ".journal";
  const struct {
    const char* name;
    bool earlier_stopped_send;
    // Three batches make three files, so removal 3 is the last of them, and the file of an earlier
    // stopped send comes 4th. At that point every batch file is already gone, yet the retry must
    // still find all 250 photos recorded as delivered.
    int removal;
  } cases[] = {
      {"at the first of its batch files", false, 1},
      {"at its last batch file", false, 3},
      {"after a stopped send, at its first batch file", true, 1},
      {"after a stopped send, at the stopped send's file", true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sandbox and its photos serve all cases, so what arrived and the journals are cleared
    // here by hand.
    for (const fs::path& folder : {watched_, taken_, sb_->support_dir() / "ledgers"}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    // Stopped as it removed its one record, after its photo arrived: that record stays.
    if (c.earlier_stopped_send) {
      ASSERT_TRUE(run_stopped({"--json", "send-files", (other_ / "OTHER.JPG").native()},
                              "remove:1:KILL"));
    }
    ASSERT_TRUE(run_stopped(command("send-files"), fmt::format("remove:{}:KILL", c.removal)));
    lightroom_takes_what_arrived();
    const testkit::RunResult again = sb_->run(command("send-files"));
    ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
    EXPECT_EQ(again.doc()["sent"], 0);
    expect_each_photo_once(c.earlier_stopped_send ? Files{{"OTHER.JPG", "another photo"}}
                                                  : Files{});
  }
  sb_->env().erase("KIT_STOP_MATCH");
}

// Each case puts something unusable where the journal belongs. The send must end with exit code 1
// and the exact sentence, and deliver nothing, since without the record it can't know what has
// arrived before.
TEST_F(DeliveryRecords, AnOddJournalFileIsRefusedInTheHelpersOwnWords) {
  add_photos(1);
  const fs::path path = journal("send-files");
  const std::string damaged =
      "The record of earlier sends is damaged (" + path.native() + "). Move it aside to start fresh.";
  const struct {
    const char* name;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "Can't read " + path.native() + ": it is not a regular file"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); },
       "Can't read " + path.native() + ": it is not a regular file"},
      {"a link to a well-formed journal",
       [&] {
         // The target would be an acceptable empty journal, so the refusal rests on the path
         // itself being a link.
         sb_->write_file(sb_->root() / "journal.json", "[]");
         fs::create_symlink(sb_->root() / "journal.json", path);
       },
       "Can't read " + path.native() + ": it is not a regular file"},
      {"a file over the size limit",
       [&] {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         ASSERT_GE(fd, 0);
         // One byte over the limit: 64 << 20 is 67108864. Extending the empty file sets its size
         // without writing the data.
         ASSERT_EQ(::ftruncate(fd, (64 << 20) + 1), 0);
         ::close(fd);
       },
       "Can't read " + path.native() + ": it is larger than 64 MB"},
      {"an empty list followed by a NUL and garbage",
       [&] { sb_->write_file(path, std::string("[]\0garbage", 10)); },
       damaged + ": text after the end of the document at line 1 column 3"},
      {"an entry with a field twice",
       [&] {
         // Column 18 is the opening quote of the second "staged".
         sb_->write_file(path, R"([{"staged": "a", "staged": "b"}])");
       },
       damaged + ": duplicate field `staged` at line 1 column 18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(path.parent_path());
    // Removes a link or FIFO itself, never a link's target, so the next case can create its own
    // entry under the same name.
    fs::remove(path);
    c.make();
    const testkit::RunResult r = sb_->run(command("send-files"));
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.doc()["error"], c.error);
    EXPECT_TRUE(visible_files(watched_).empty());
  }
}

}  // namespace
