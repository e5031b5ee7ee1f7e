// Delivery into the watched folder when a second process swaps a link to the card in for
// the folder while photos arrive, when a run is killed in the middle of a batch's moves,
// and when the watched folder already holds someone else's sidecar.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <map>
#include <sstream>
#include <thread>

#include "background.hpp"
#include "fingerprint.hpp"
#include "sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testkit::BackgroundRun;
using testkit::read_all;
using testkit::swap_names;
using testkit::visible_files;
using testkit::Sandbox;

constexpr time_t kTaken = 1714521600;  // 2024-05-01 00:00 UTC

// Counts hidden entries too, so a leftover temporary in the watched folder shows. It is polled
// while a run is moving files, hence the error codes instead of exceptions: a folder that can't be
// read counts as 0, and a failure on the way ends the count early.
size_t entries_in(const fs::path& folder) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

// The number has four digits, so the first eight characters identify the photo: "IMG_0007" for 7.
// The swap test relies on this to trace a numbered copy back to its source.
std::string photo_name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "IMG_%04d.JPG", i);
  return buf;
}

class DeliverySafety : public ::testing::Test {
 protected:
  DeliverySafety() {
    card_ = sb_.make_card("EOS_DIGITAL");
    watched_ = sb_.root() / "Watched";
    shoot_ = sb_.root() / "Shoot";
    fs::create_directories(watched_);
    // A fixed answer for `df` with 900000000 KB available, so the outcome doesn't depend on how
    // full the test machine's disk is.
    sb_.set_fixture("df", json::array({{{"args", {"-Pk", "*"}},
                                        {"stdout",
                                         "Filesystem 1024-blocks Used Available Capacity Mounted "
                                         "on\n/dev/disk3s1 999999999999 1 900000000 1% /\n"}}}));
    sb_.write_file(sb_.support_dir() / "settings.json",
                   json{{"watched_folder", watched_.native()}}.dump());
  }

  // The same photos on the card and in a folder of the user's.
  void add_photos(int count) {
    for (int i = 1; i <= count; ++i) {
      const std::string bytes = "photo " + std::to_string(i) + std::string(2000, char('a' + i % 26));
      for (const fs::path& folder : {card_ / "DCIM" / "100CANON", shoot_}) {
        const fs::path p = sb_.write_file(folder / photo_name(i), bytes);
        const struct timeval tv[2] = {{kTaken, 0}, {kTaken, 0}};
        ASSERT_EQ(::utimes(p.c_str(), tv), 0);
      }
      photos_[photo_name(i)] = bytes;
    }
  }

  // `again`: an import takes the card's every file each time, not only the new ones.
  std::vector<std::string> command(const std::string& which, bool again = false) const {
    if (which == "import-card") {
      std::vector<std::string> args = {"--json", "import-card", "--no-backup"};
      if (again) args.push_back("--all-files");
      return args;
    }
    return {"--json", "send-files", shoot_.native()};
  }

  Sandbox sb_;
  fs::path card_, watched_, shoot_;
  // Name and bytes of each photo added, the yardstick for what should arrive.
  std::map<std::string, std::string> photos_;
};

// A thread keeps exchanging the names of the watched folder and of a link to the card's photo
// folder while the command runs over and over. A run may fail, but it must not write through the
// link, so the card's fingerprint has to stay the same and every delivered file has to be whole
// and in the real folder.
TEST_F(DeliverySafety, ALinkToTheCardSwappedInForTheWatchedFolderNeverLeadsAPhotoOntoTheCard) {
  add_photos(40);
  const fs::path swap = sb_.root() / "swap";
  fs::create_directory_symlink(card_ / "DCIM" / "100CANON", swap);
  const std::string card_before = testkit::tree_fingerprint(card_);
  for (const char* which : {"import-card", "send-files"}) {
    SCOPED_TRACE(which);
    // Atomic because the swapping thread and the test use both at the same time.
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
      while (!stop)
        if (swap_names(watched_, swap) == 0) ++swaps;
    });
    int runs = 0, done = 0;
    // On a loaded machine a few runs may all meet the link: the swaps go on until one got
    // through, for a while.
    const auto start = std::chrono::steady_clock::now();
    auto running_for = [&] { return std::chrono::steady_clock::now() - start; };
    // At least three runs and at least three seconds. If all of them ended with exit code 1 by
    // then, the loop goes on until one finishes, but not beyond a minute. The checks inside are
    // EXPECT, as leaving the test with the thread still joinable would terminate the program.
    while (runs < 3 || running_for() < std::chrono::seconds(3) ||
           (done == 0 && running_for() < std::chrono::seconds(60))) {
      const testkit::RunResult r = sb_.run(command(which, true));
      // Refused (the link met at the open) or done: never anything else.
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 2) << r.out << r.err;
      ++runs;
      done += r.exit_code != 1;  // 2: finished, with files the swaps made fail
    }
    // The thread has to be joined before the first ASSERT below, and before the folder is
    // examined, so that the names stand still.
    stop = true;
    swapper.join();
    ASSERT_GT(swaps.load(), 0);
    // An odd number of swaps leaves the link under the watched folder's name. Swapping once more
    // puts the real folder back, so the checks and the clearing below work on it and not on the
    // link.
    if (fs::is_symlink(watched_)) {
      ASSERT_EQ(swap_names(watched_, swap), 0);
    }

    EXPECT_EQ(testkit::tree_fingerprint(card_), card_before) << "the card was changed";
    // Everything delivered is in the real watched folder, a whole photo under its name
    // (numbered by the runs after the first).
    ASSERT_FALSE(visible_files(watched_).empty());
    for (const auto& [name, bytes] : visible_files(watched_)) {
      // "IMG_0007-1.JPG" is cut to "IMG_0007" and becomes "IMG_0007.JPG", the name under which
      // photos_ holds its bytes.
      const std::string own = name.substr(0, 8) + ".JPG";
      ASSERT_TRUE(photos_.count(own)) << name;
      // Compared as a plain truth value, so a failure prints the name and not two thousand bytes
      // twice.
      EXPECT_TRUE(bytes == photos_.at(own)) << name;
    }
    fs::remove_all(watched_);
    fs::create_directories(watched_);
  }
}

// A run is killed once a given number of photos has arrived, then the same command is run again.
// The two together must deliver each of the 250 photos once, whether the first ones still lie in
// the watched folder or have been taken away.
TEST_F(DeliverySafety, KilledInTheMiddleOfABatchsMovesTheRerunDeliversEachPhotoOnce) {
  add_photos(250);  // batches of 100, 100 and 50
  for (const char* which : {"import-card", "send-files"}) {
    // Lightroom may import (and so take away) what arrived, and a rerun an hour later
    // finds the stopped run's staging folder old enough to sweep.
    const struct {
      // Batches end at 100, 200 and 250, so 1 and 60 fall in the first, 170 in the second and 230
      // in the third.
      size_t arrived;
      bool taken_an_hour_later;
    } points[] = {{1, false}, {60, false}, {170, false}, {230, false}, {60, true}, {170, true}};
    for (const auto [arrived, taken_an_hour_later] : points) {
      SCOPED_TRACE(std::string(which) + ", killed once " + std::to_string(arrived) + " arrived" +
                   (taken_an_hour_later ? ", taken by Lightroom, rerun an hour later" : ""));
      const fs::path taken = sb_.root() / "Imported";
      for (const fs::path& folder : {watched_, taken}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
      }
      // The journal of the previous round would make this round's first run a retry, with fewer
      // photos to send.
      fs::remove_all(sb_.support_dir() / "ledgers");
      {
        BackgroundRun first(sb_, command(which));
        ASSERT_TRUE(first.started());
        // Polls without a pause so that the kill follows the wanted arrival closely. A few more
        // photos may have arrived by then, so `arrived` is a lower bound and the checks below
        // don't use it as an exact count.
        while (first.running() && entries_in(watched_) < arrived) {
        }
        first.kill_hard();
        first.finish();
        // A run that ended by itself wasn't interrupted and has nothing to retry, so the round is
        // skipped rather than failed.
        if (first.killed_by() != SIGKILL) continue;  // finished before the kill
      }
      if (taken_an_hour_later) {
        for (const auto& [name, bytes] : visible_files(watched_))
          fs::rename(watched_ / name, taken / name);
        const struct timespec old[2] = {{std::time(nullptr) - 7200, 0},
                                        {std::time(nullptr) - 7200, 0}};
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(sb_.support_dir() / "staging", ec))
          ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
      }
      const testkit::RunResult again = sb_.run(command(which));
      ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
      std::map<std::string, std::string> arrived_once = visible_files(watched_);
      const std::map<std::string, std::string> taken_files = visible_files(taken);
      arrived_once.insert(taken_files.begin(), taken_files.end());
      EXPECT_EQ(arrived_once, photos_);
      // Merging the two maps hides a name present in both folders. Counting the entries of each
      // folder reveals it, along with any hidden leftovers.
      EXPECT_EQ(entries_in(watched_) + entries_in(taken), photos_.size())
          << "each photo once, nothing else in the watched folder";
    }
  }
}

TEST_F(DeliverySafety, ARawNeverArrivesBesideAnotherPhotosSidecar) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> watched_before;
    std::vector<std::pair<std::string, std::string>> sources;  // relative path, bytes
    std::map<std::string, std::string> expected;               // what arrives
  };
  // The number goes to the whole stem. IMG_0001.NEF would be a free name in the second case, but
  // its IMG_0001.xmp would then lie beside IMG_0001.CR3 as well, so RAW and sidecar both take
  // "-1".
  const Case cases[] = {
      {"an old sidecar of the stem",
       {{"IMG_0001.xmp", "old edits"}},
       {{"A/IMG_0001.CR3", "new raw"}},
       {{"IMG_0001-1.CR3", "new raw"}}},
      {"two RAW photos of one stem, the second with its sidecar",
       {},
       {{"A/IMG_0001.CR3", "raw a"}, {"B/IMG_0001.NEF", "raw b"}, {"B/IMG_0001.xmp", "edits b"}},
       {{"IMG_0001.CR3", "raw a"}, {"IMG_0001-1.NEF", "raw b"}, {"IMG_0001-1.xmp", "edits b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(watched_);
    fs::remove_all(shoot_);
    fs::create_directories(watched_);
    for (const auto& [name, bytes] : c.watched_before) sb_.write_file(watched_ / name, bytes);
    std::vector<std::string> args = {"--json", "send-files"};
    for (const auto& [rel, bytes] : c.sources) {
      sb_.write_file(shoot_ / rel, bytes);
      // Sidecars are written to the folder but not named as arguments, so the send has to find
      // B/IMG_0001.xmp beside its RAW by itself.
      if (fs::path(rel).extension() != ".xmp") args.push_back((shoot_ / rel).native());
    }
    const testkit::RunResult r = sb_.run(args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::map<std::string, std::string> expected = c.expected;
    // What was in the watched folder before must still be there with its old contents.
    expected.insert(c.watched_before.begin(), c.watched_before.end());
    EXPECT_EQ(visible_files(watched_), expected);
  }
}

// The test plays the other send by holding the lock file itself. The helper must announce that it
// waits, send nothing meanwhile, and then either go on once the lock is free or end on the signal.
TEST_F(DeliverySafety, ASendWaitingForAnotherSaysSoAndGoesOnWhenItEndsOrEndsWhenStopped) {
  add_photos(3);
  const fs::path lock = sb_.support_dir() / "send-files.lock";
  const std::string waiting = "Waiting for another send to Lightroom to finish...";
  const struct {
    const char* name;
    bool stopped;
    bool progress;  // events asked for (as the app does), else a plain line
  } cases[] = {
      {"the other send ends", false, true},
      {"stopped while it waits", true, true},
      {"the other send ends, no events asked for", false, false},
  };
  for (const auto& [name, stopped, progress] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(watched_);
    fs::create_directories(watched_);
    // The other send: it holds the lock, stuck on a slow drive.
    const int other = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    // The lock belongs to this open file. O_CLOEXEC keeps the descriptor out of the helper started
    // below, which would otherwise hold the lock too, and closing it here wouldn't release it.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::vector<std::string> args = {"send-files", shoot_.native()};
    if (progress) args = {"--json", "send-files", shoot_.native(), "--progress"};
    BackgroundRun run(sb_, args);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for_line(waiting)) << run.err();
    std::string said;
    std::istringstream lines(run.err());
    for (std::string line; std::getline(lines, line);)
      if (line.find(waiting) != std::string::npos) said = line;
    // With --progress the line is an event whose fields are all compared; done and total are 0
    // because no photo has been handled yet. Without it, the line must be the bare sentence.
    if (progress) {
      EXPECT_EQ(json::parse(said), (json{{"event", "progress"},
                                         {"phase", "copy"},
                                         {"done", 0},
                                         {"total", 0},
                                         {"message", waiting}}));
    } else {
      EXPECT_EQ(said, waiting);
    }
    EXPECT_TRUE(run.running());
    EXPECT_TRUE(visible_files(watched_).empty()) << "it sent while the other held the lock";
    if (stopped) {
      run.signal(SIGTERM);
      run.finish();
      // The helper has to end by the signal itself, not with an ordinary exit code.
      EXPECT_EQ(run.killed_by(), SIGTERM);
      EXPECT_TRUE(visible_files(watched_).empty());
      ::close(other);
    } else {
      ::close(other);
      // Closing the descriptor has released the lock, so the waiting helper goes on and delivers
      // all three photos.
      const testkit::RunResult r = run.finish();
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      EXPECT_EQ(visible_files(watched_).size(), photos_.size());
    }
  }
}

}  // namespace
