// import-card when a run is stopped part-way (Ctrl-C, a kill) and run again, and when two
// runs meet: every photo reaches Lightroom exactly once and the ledger stays whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <map>

#include "background.hpp"
#include "foundation/file_digest.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::BackgroundRun;
using testkit::Sandbox;

constexpr int kFiles = 250;            // three send batches of 100, 100 and 50
// Every card file gets this modification time. It ends each ledger key and decides the dated
// folder "2024-05-01" that the tests look in, so those change with it.
constexpr time_t kTaken = 1714521600;  // 2024-05-01 00:00 UTC
const std::string kImportRunning =
    "Another import from a camera card is running. Wait for it to finish, then try again.";

// Pads the number to four digits, so 7 gives IMG_0007.JPG. The progress lines the tests wait for
// spell names this way.
std::string jpeg_name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "IMG_%04d.JPG", i);
  return buf;
}

// Regular files below `root` by relative path, with their bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  // A missing root gives an empty map, so a folder that was never made compares equal to an empty
  // one.
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  // Dot files are not skipped, so a temporary left behind in a folder makes the equality checks
  // fail.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = testkit::read_all(e);
  return files;
}

// Each test fills a fake card, runs the import as a separate process, and compares the watched
// folder, the backup and the ledger with card_files_, the record of what the card holds.
class ImportInterrupted : public ::testing::Test {
 protected:
  ImportInterrupted() { make_sandbox(); }

  // Also called inside a test to start a case from nothing. The paths and card_files_ describe one
  // sandbox, so all of them are renewed together.
  void make_sandbox() {
    sb_ = std::make_unique<Sandbox>();
    card_ = sb_->make_card("EOS_DIGITAL");
    watched_ = sb_->root() / "Watched";
    backup_ = sb_->root() / "Backup";
    fs::create_directories(watched_);
    // A fixed answer for `df -Pk`: 900000000 blocks of 1024 bytes available, about 858 GiB, so
    // free space on the test machine plays no part.
    sb_->set_fixture("df",
                     json::array({{{"args", {"-Pk", "*"}},
                                   {"stdout",
                                    "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                                    "/dev/disk3s1 999999999999 1 900000000 1% /\n"}}}));
    sb_->write_file(sb_->support_dir() / "settings.json",
                    json{{"watched_folder", watched_.native()}}.dump());
    card_files_.clear();
  }

  // Must run after make_sandbox, which sets card_ and empties card_files_. A failed ASSERT in here
  // ends only this helper, not the test that called it.
  void fill_card(int n) {
    for (int i = 1; i <= n; ++i) {
      const fs::path p = card_ / "DCIM/100CANON" / jpeg_name(i);
      // The number makes the bytes of each photo unique, so a copy stored under the wrong name is
      // noticed.
      sb_->write_file(p, "jpeg bytes of photo " + std::to_string(i));
      // Set after the write, which would otherwise leave the current time on the file.
      const struct timeval tv[2] = {{kTaken, 0}, {kTaken, 0}};
      ASSERT_EQ(::utimes(p.c_str(), tv), 0);
      card_files_[jpeg_name(i)] = testkit::read_all(p);
    }
  }

  // "{backup}" stands for the backup path because the mode tables are built once, while backup_
  // changes with each new sandbox. Only an argument that is exactly this text is replaced.
  std::vector<std::string> import_args(const std::vector<std::string>& mode) const {
    std::vector<std::string> args = {"--json", "import-card"};
    for (const std::string& m : mode) args.push_back(m == "{backup}" ? backup_.native() : m);
    return args;
  }

  // With no ledger file this gives an empty object, so a caller fails on its row count and not on
  // a parse error.
  json ledger() const {
    const fs::path p = sb_->support_dir() / "ledgers/card-imports.json";
    return fs::exists(p) ? json::parse(sb_->read_file(p)) : json::object();
  }

  // The watched folder holds each card photo once under its own name, and nothing else.
  void expect_each_photo_sent_once() const { EXPECT_EQ(tree(watched_), card_files_); }

  // One row per card file; each backup it names exists and holds the card file's bytes.
  void expect_ledger_whole(bool sent, bool backed_up) const {
    const json rows = ledger();
    // Together with the lookup of each key below, the equal count rules out extra rows.
    EXPECT_EQ(rows.size(), card_files_.size());
    for (const auto& [name, bytes] : card_files_) {
      // The key is name, size and modification time: photo 7 holds 21 bytes, giving
      // "IMG_0007.JPG|21|1714521600".
      const std::string key =
          name + "|" + std::to_string(bytes.size()) + "|" + std::to_string(kTaken);
      // Has to stop here on a missing key, because operator[] on a const json object must not be
      // given one.
      ASSERT_TRUE(rows.contains(key)) << key;
      const json& row = rows[key];
      EXPECT_EQ(row["sent_to_lightroom"], sent) << key;
      if (!backed_up) {
        EXPECT_TRUE(row["backup_path"].is_null()) << key;
        continue;
      }
      ASSERT_TRUE(row["backup_path"].is_string()) << key;
      const fs::path copy = row["backup_path"].get<std::string>();
      EXPECT_EQ(testkit::read_all(copy), bytes) << key;
      // The digest is computed afresh from the copy on disk, so the ledger's value is checked
      // against the file itself.
      EXPECT_EQ(row["backup_sha256"], sorvane::sha256_file(copy).sha256) << key;
    }
  }

  std::unique_ptr<Sandbox> sb_;
  fs::path card_, watched_, backup_;
  std::map<std::string, std::string> card_files_;
};

// Nine moments with two signals each give 18 cases, each in a fresh sandbox: stop the first run at
// a progress line, rerun with the same arguments, then check that the outcome equals that of one
// undisturbed run.
TEST_F(ImportInterrupted, RerunAfterAStopSendsEachPhotoOnce) {
  struct Mode {
    const char* name;
    std::vector<std::string> args;
    bool sends, backs_up;
  };
  const Mode both{"backup and send", {"--backup", "{backup}"}, true, true};
  const Mode send_only{"send only", {"--no-backup"}, true, false};
  const Mode backup_only{"backup only", {"--backup", "{backup}", "--no-send"}, false, true};
  struct Case {
    const Mode& mode;
    const char* moment;  // a progress line of the first run
  };
  const Case cases[] = {
      {both, "Backing up and verifying IMG_0120.JPG (120 of 250)"},
      {both, "Sending 1-100 of 250"},
      {both, "Sending 101-200 of 250"},
      {both, "Sending 201-250 of 250"},
      {send_only, "Sending 1-100 of 250"},
      {send_only, "Sending 101-200 of 250"},
      {send_only, "Sending 201-250 of 250"},
      {backup_only, "Backing up and verifying IMG_0120.JPG (120 of 250)"},
      {backup_only, "Backing up and verifying IMG_0201.JPG (201 of 250)"},
  };
  for (const Case& c : cases) {
    // A process can catch SIGINT and tidy up, but SIGKILL ends it with no chance to do so.
    for (int sig : {SIGINT, SIGKILL}) {
      SCOPED_TRACE(std::string(c.mode.name) + ", " + strsignal(sig) + " at " + c.moment);
      make_sandbox();
      fill_card(kFiles);
      {
        std::vector<std::string> args = import_args(c.mode.args);
        args.insert(args.begin(), "--progress");
        BackgroundRun first(*sb_, args);
        // The finish() in the message is evaluated only when the assertion fails, so a run that
        // reached the moment is still going when the signal is sent.
        ASSERT_TRUE(first.wait_for_line(c.moment)) << first.finish().err;
        first.signal(sig);
        const testkit::RunResult stopped = first.finish();
        // Proves the signal ended the run. An import that completed first would make the rerun
        // prove nothing.
        ASSERT_EQ(first.killed_by(), sig) << stopped.out << stopped.err;
      }
      const testkit::RunResult again = sb_->run(import_args(c.mode.args));
      ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
      EXPECT_EQ(again.doc()["ok"], true);
      if (c.mode.sends) {
        expect_each_photo_sent_once();
      } else {
        EXPECT_TRUE(tree(watched_).empty());
      }
      expect_ledger_whole(c.mode.sends, c.mode.backs_up);
      // Sending alone never makes the card safe to format; a verified backup is what counts.
      EXPECT_EQ(again.doc()["safe_to_format"], c.mode.backs_up);
    }
  }
}

TEST_F(ImportInterrupted, SecondImportWhileTheFirstRunsIsRefused) {
  fill_card(kFiles);
  BackgroundRun first(*sb_, import_args({"--progress", "--backup", "{backup}"}));
  // Waiting for the second of 250 photos shows the first run is well under way, with nearly all
  // its work still ahead.
  ASSERT_TRUE(first.wait_for_line("Backing up and verifying IMG_0002.JPG"));
  const testkit::RunResult second = sb_->run(import_args({"--backup", "{backup}"}));
  EXPECT_EQ(second.exit_code, 1) << second.out << second.err;
  EXPECT_EQ(second.doc()["error"], kImportRunning);

  const testkit::RunResult done = first.finish();
  ASSERT_EQ(done.exit_code, 0) << done.out << done.err;
  EXPECT_EQ(json::parse(done.out)["sent"], kFiles);
  expect_each_photo_sent_once();
  EXPECT_EQ(tree(backup_ / "2024-05-01"), card_files_) << "no second copy in the backup";
  expect_ledger_whole(true, true);
}

// Which run wins is left open: one may be refused, or both may complete one after the other. Both
// being refused is a failure.
TEST_F(ImportInterrupted, TwoImportsStartedTogetherDeliverEachPhotoOnce) {
  fill_card(40);
  BackgroundRun one(*sb_, import_args({"--backup", "{backup}"}));
  BackgroundRun two(*sb_, import_args({"--backup", "{backup}"}));
  int completed = 0;
  for (BackgroundRun* run : {&one, &two}) {
    const testkit::RunResult r = run->finish();
    // Either refused at once, or complete; one that came after the other finds
    // nothing new.
    if (r.exit_code == 1) {
      EXPECT_EQ(json::parse(r.out)["error"], kImportRunning);
    } else {
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      ++completed;
    }
  }
  EXPECT_GE(completed, 1);
  expect_each_photo_sent_once();
  EXPECT_EQ(tree(backup_ / "2024-05-01"), card_files_);
  expect_ledger_whole(true, true);
}

TEST_F(ImportInterrupted, ALockHeldElsewhereRefusesBeforeAnythingIsWritten) {
  fill_card(3);
  fs::create_directories(sb_->support_dir());
  const fs::path lock_file = sb_->support_dir() / "card-imports.lock";
  // O_CLOEXEC keeps the descriptor out of the helper processes started below. An inherited copy
  // would keep the lock held after the close() here.
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  // Taken once the lock file exists, so that file is in both snapshots.
  const auto before = tree(sb_->root());
  const testkit::RunResult refused = sb_->run(import_args({"--backup", "{backup}"}));
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_EQ(refused.doc()["error"], kImportRunning);
  auto after = tree(sb_->root());
  // Only the refusal's own log line is new.
  after.erase(fs::relative(sb_->log_file(), sb_->root()).string());
  // Dropped from both sides, as running the helper may change it.
  after.erase("kit.log");
  auto expected = before;
  expected.erase("kit.log");
  EXPECT_EQ(after, expected);
  // tree() lists only regular files, so an empty folder made by the refused run would show up only
  // in these two checks.
  EXPECT_FALSE(fs::exists(backup_));
  EXPECT_FALSE(fs::exists(sb_->support_dir() / "ledgers"));

  // A plan writes nothing and needs no lock.
  const testkit::RunResult plan = sb_->run(import_args({"--backup", "{backup}", "--dry-run"}));
  EXPECT_EQ(plan.exit_code, 0) << plan.out << plan.err;

  ::close(fd);  // the other run ends
  const testkit::RunResult r = sb_->run(import_args({"--backup", "{backup}"}));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_each_photo_sent_once();
  expect_ledger_whole(true, true);
}

}  // namespace
