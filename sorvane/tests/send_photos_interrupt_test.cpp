// send-photos when a run is stopped part-way (Ctrl-C, a kill) and run again, and when a
// second send meets it: every photo reaches Lightroom exactly once and the ledger stays
// whole. Photos is played by the test kit's osascript plugin.

#include <fmt/format.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>

#include "background.hpp"
#include "send_files_support.hpp"

namespace {

using namespace sendtest;
using nlohmann::json;
using testkit::BackgroundRun;

// Stops send-photos at chosen moments, or sets two senders against each other, and then compares
// the watched folder and the ledger with the selection. The fixture writes a made-up Photos
// library and records the files and ids that a complete send must produce from it. Comparing both
// sides matters: a photo delivered but not recorded could be sent again, and one recorded but not
// delivered would be lost.
constexpr int kPhotos = 250;  // three export batches of 100, 100 and 50
const std::string kSendRunning =
    "Another send from Photos is running. Wait for it to finish, then try again.";

std::string photo_name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "IMG_%04d.JPG", i);
  return buf;
}

class SendPhotosInterrupted : public ::testing::Test {
 protected:
  // Building the sandbox is a separate step so that a test can start over with an empty one inside
  // a loop.
  SendPhotosInterrupted() { make_sandbox(); }

  void make_sandbox() {
    sb_ = std::make_unique<testkit::Sandbox>();
    watched_ = sb_->root() / "Auto Import";
    fs::create_directories(watched_);
    standard_setup(*sb_, watched_);
  }

  // A selection of `n` photos, each exported as one JPEG of its own bytes.
  void select_photos(int n) {
    json selection = json::array(), library = json::object();
    // Only the expected files are reset here; ids_ keeps growing, so a test that selects again
    // clears it first.
    expected_.clear();
    for (int i = 1; i <= n; ++i) {
      const std::string id = fmt::format("P{}/L0/001", i);
      const std::string bytes = fmt::format("photo {}", i);
      selection.push_back({{"id", id}, {"filename", photo_name(i)}});
      library[id] = {{"originals", {{{"name", photo_name(i)}, {"text", bytes}}}}};
      expected_[photo_name(i)] = bytes;
      ids_.push_back(id);
    }
    // Ids sort as text, P10 before P2, which is also the order in which a json object lists its
    // keys in ledger_ids().
    std::sort(ids_.begin(), ids_.end());
    sb_->write_file(sb_->fixtures_dir() / "photos.json",
                    json{{"selection", selection}, {"library", library}}.dump());
  }

  // A ledger that does not exist yet counts as empty.
  std::vector<std::string> ledger_ids() const {
    std::vector<std::string> ids;
    const fs::path ledger = sb_->support_dir() / "ledgers/photos-sent.json";
    if (!fs::exists(ledger)) return ids;
    const json doc = json::parse(read_all(ledger));
    for (const auto& [id, entry] : doc.items()) ids.push_back(id);
    return ids;
  }

  std::unique_ptr<testkit::Sandbox> sb_;
  fs::path watched_;
  Files expected_;
  std::vector<std::string> ids_;
};

// Three moments times two signals: SIGINT can be handled by the program, SIGKILL cannot, so
// recovery may not depend on any clean-up during the first run.
TEST_F(SendPhotosInterrupted, RerunAfterAStopSendsEachPhotoOnce) {
  for (const char* moment : {"Copying photos 1-100 of 250", "Copying photos 101-200 of 250",
                             "Copying photos 201-250 of 250"}) {
    for (int sig : {SIGINT, SIGKILL}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " at " + moment);
      make_sandbox();
      ids_.clear();
      select_photos(kPhotos);
      {
        BackgroundRun first(*sb_, {"--json", "--progress", "send-photos"});
        // Waiting for the progress line ties the signal to a known batch instead of to timing.
        ASSERT_TRUE(first.wait_for_line(moment)) << first.finish().err;
        first.signal(sig);
        const testkit::RunResult stopped = first.finish();
        // Even after Ctrl-C the process must end by the signal itself, not with an ordinary exit
        // code.
        ASSERT_EQ(first.killed_by(), sig) << stopped.out << stopped.err;
      }
      const testkit::RunResult again = sb_->run({"--json", "send-photos"});
      ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
      // Whole trees are compared, so a second copy under a numbered name would fail as surely as a
      // missing photo.
      EXPECT_EQ(tree(watched_), expected_);
      EXPECT_EQ(ledger_ids(), ids_);
    }
  }
}

TEST_F(SendPhotosInterrupted, TwoSendsStartedTogetherDeliverEachPhotoOnce) {
  select_photos(kPhotos);
  BackgroundRun one(*sb_, {"--json", "send-photos"});
  BackgroundRun two(*sb_, {"--json", "send-photos"});
  int completed = 0;
  for (BackgroundRun* run : {&one, &two}) {
    const testkit::RunResult r = run->finish();
    // Either refused at once, or complete; one that came after the other finds
    // everything sent.
    if (r.exit_code == 1) {
      EXPECT_EQ(json::parse(r.out)["error"], kSendRunning);
    } else {
      ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
      ++completed;
    }
  }
  // If each refused the other, nothing would have been sent.
  EXPECT_GE(completed, 1);
  EXPECT_EQ(tree(watched_), expected_);
  EXPECT_EQ(ledger_ids(), ids_);
}

TEST_F(SendPhotosInterrupted, ALockHeldElsewhereRefusesBeforePhotosIsAsked) {
  select_photos(3);
  fs::create_directories(sb_->support_dir());
  const fs::path lock_file = sb_->support_dir() / "photos-sent.lock";
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // The test plays the other run by holding the lock on its own descriptor.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  const testkit::RunResult refused = sb_->run({"--json", "send-photos"});
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_EQ(refused.doc()["error"], kSendRunning);
  // The refusal comes before Photos is contacted at all.
  EXPECT_TRUE(sb_->calls("osascript").empty());
  EXPECT_TRUE(tree(watched_).empty());
  EXPECT_TRUE(ledger_ids().empty());
  EXPECT_TRUE(staging_subfolders(*sb_).empty());

  // A plan writes nothing and needs no lock.
  const testkit::RunResult plan = sb_->run({"--json", "send-photos", "--plan"});
  EXPECT_EQ(plan.exit_code, 0) << plan.out << plan.err;

  ::close(fd);  // the other run ends
  // Closing drops the lock but leaves the file in place, so it is the lock that refuses a send,
  // not the file's existence.
  const testkit::RunResult r = sb_->run({"--json", "send-photos"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(tree(watched_), expected_);
  EXPECT_EQ(ledger_ids(), ids_);
}

}  // namespace
