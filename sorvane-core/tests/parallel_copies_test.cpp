// Copies made side by side: work that finishes out of order is still taken in order, and
// a send or a card import whose first file is held back until the files after it have
// been copied gives the same names, report and ledger as one file after the other would.

#include "foundation/ordered_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "cards/card_ledger.hpp"
#include "cards/import_card.hpp"
#include "foundation/copy_seam.hpp"
#include "foundation/error.hpp"
#include "foundation/staging.hpp"
#include "send/send_files.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

using namespace std::chrono_literals;

TEST(OrderedWork, FinishesInOrderWhateverOrderTheWorkEndsIn) {
  struct Case {
    const char* name;
    size_t count;
    size_t workers;
    size_t stop_at;        // start() answers false here (count: never)
    size_t wait_from;      // after_all_before() from here on
    size_t throw_at;       // work() throws here (count: never)
    size_t expect_finished;
  };
  const Case cases[] = {
      {"all", 20, 4, 20, 20, 20, 20},
      {"one worker", 7, 1, 7, 7, 7, 7},
      {"more workers than items", 3, 8, 3, 3, 3, 3},
      {"stopped", 20, 4, 9, 20, 20, 9},
      {"each waits for all before", 12, 4, 12, 0, 12, 12},
      {"work throws", 20, 4, 20, 20, 6, 6},
      {"nothing", 0, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    std::vector<size_t> finished;
    std::vector<int> done(c.count, 0);
    bool waited_well = true;
    OrderedWork w;
    w.count = c.count;
    w.start = [&](size_t i) {
      std::lock_guard lock(mutex);
      if (i >= c.wait_from && finished.size() != i) waited_well = false;
      return i != c.stop_at;
    };
    w.after_all_before = [&](size_t i) { return i >= c.wait_from; };
    w.work = [&](size_t i) {
      // Later items end sooner, so without the ordering they would finish first.
      std::this_thread::sleep_for(std::chrono::microseconds(200 * ((c.count - i) % 5)));
      if (i == c.throw_at) throw std::runtime_error("item failed");
      std::lock_guard lock(mutex);
      done[i] = 1;
    };
    w.finish = [&](size_t i) {
      std::lock_guard lock(mutex);
      EXPECT_EQ(done[i], 1) << i;
      finished.push_back(i);
    };
    bool threw = false;
    try {
      run_ordered(w, c.workers);
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throw_at < c.count);
    ASSERT_EQ(finished.size(), c.expect_finished);
    for (size_t i = 0; i < finished.size(); ++i) EXPECT_EQ(finished[i], i);
    EXPECT_TRUE(waited_well);
  }
}

// Holds the copy of the file named `slow` back until the copies of the files after it
// have begun, and a little longer, so that they end first; counts how many had begun. A
// file named "broken.JPG" fails to copy.
class HoldBack {
 public:
  explicit HoldBack(std::string slow) : slow_(std::move(slow)) {}
  copy_seam::Hook hook() {
    return [this](const fs::path& source) {
      std::unique_lock lock(mutex_);
      if (source.filename() == "broken.JPG") throw Error("can't read it");
      if (source.filename() != slow_) {
        ++others_;
        wake_.notify_all();
        return;
      }
      const size_t want = copy_workers() - 1;
      wake_.wait_for(lock, 5s, [&] { return others_ >= want; });
      lock.unlock();
      std::this_thread::sleep_for(150ms);
      lock.lock();
      begun_before_slow_ended_ = others_;
    };
  }
  size_t begun_before_slow_ended() const { return begun_before_slow_ended_; }

 private:
  std::string slow_;
  std::mutex mutex_;
  std::condition_variable wake_;
  size_t others_ = 0;
  size_t begun_before_slow_ended_ = 0;
};

class ParallelCopies : public ::testing::Test {
 protected:
  ParallelCopies() {
    ctx_ = testing::fake_context(sb_, system_);
    watched_ = sb_.root() / "Auto Import";
    fs::create_directories(watched_);
    sb_.write_file(sb_.support_dir() / "settings.json",
                   nlohmann::json{{"watched_folder", watched_.native()}}.dump());
  }
  void SetUp() override {
    if (copy_workers() < 2) GTEST_SKIP() << "one processor: copies are made one at a time";
  }

  testkit::Sandbox sb_;
  std::shared_ptr<testing::FakeSystem> system_ = std::make_shared<testing::FakeSystem>();
  RunContext ctx_;
  fs::path watched_;
};

TEST_F(ParallelCopies, ASendWhoseFirstFileEndsLastKeepsItsNamesAndOrder) {
  const fs::path a = sb_.root() / "A", b = sb_.root() / "B";
  // In the order the send takes them (by path); the last copied is the only failure.
  const std::vector<fs::path> files = {a / "IMG_0001.JPG", a / "IMG_0002.JPG", a / "IMG_0003.CR3",
                                       a / "IMG_0004.JPG", b / "IMG_0002.JPG", b / "IMG_0005.HEIC",
                                       b / "broken.JPG"};
  for (const fs::path& f : files) sb_.write_file(f, f.native());
  sb_.write_file(a / "IMG_0003.xmp", "sidecar");
  sb_.write_file(watched_ / "IMG_0004.JPG", "already there");

  HoldBack hold("IMG_0001.JPG");
  SendReport report;
  {
    copy_seam::Installed seam(hold.hook());
    report = send_files(ctx_, files, {}, false);
  }
  EXPECT_GE(hold.begun_before_slow_ended(), 1u);
  const std::vector<fs::path> expected = {watched_ / "IMG_0001.JPG", watched_ / "IMG_0002.JPG",
                                          watched_ / "IMG_0003.CR3", watched_ / "IMG_0004-1.JPG",
                                          watched_ / "IMG_0002-1.JPG", watched_ / "IMG_0005.HEIC"};
  EXPECT_EQ(report.delivered, expected);
  for (size_t i = 0; i + 1 < files.size(); ++i) EXPECT_EQ(sb_.read_file(expected[i]), files[i].native());
  EXPECT_EQ(sb_.read_file(watched_ / "IMG_0003.xmp"), "sidecar");
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].name, (b / "broken.JPG").native());
}

TEST_F(ParallelCopies, ACardImportWhoseFirstFileEndsLastKeepsItsNamesReportAndLedger) {
  const fs::path card = sb_.make_card("EOS_DIGITAL");
  const fs::path first = card / "DCIM" / "100CANON", second = card / "DCIM" / "101CANON";
  for (const char* name : {"IMG_0001.CR3", "IMG_0002.CR3", "IMG_0003.CR3", "IMG_0004.CR3",
                           "IMG_0005.CR3", "IMG_0006.CR3"})
    sb_.write_file(first / name, std::string("first ") + name);
  // The same name in the next folder, the same day: numbered after the first one.
  sb_.write_file(second / "IMG_0002.CR3", "second IMG_0002.CR3");
  const fs::path backup = sb_.root() / "Backup";
  fs::create_directories(backup);
  ImportOptions options;
  options.backup_folder = backup;
  // Two copies that do not verify: their problems come in the files' order.
  options.before_verify = [](const fs::path& copy, const fs::path& written) {
    if (copy.filename() != "IMG_0003.CR3" && copy.filename() != "IMG_0005.CR3") return;
    std::FILE* f = std::fopen(written.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fputc('X', f);
    std::fclose(f);
  };

  HoldBack hold("IMG_0001.CR3");
  ImportReport report;
  {
    copy_seam::Installed seam(hold.hook());
    report = import_card(ctx_, options, false);
  }
  EXPECT_GE(hold.begun_before_slow_ended(), 1u);
  EXPECT_EQ(report.backed_up, 5u);
  EXPECT_EQ(report.sent, 5u);
  ASSERT_EQ(report.problems.size(), 2u);
  EXPECT_EQ(report.problems[0].file, "IMG_0003.CR3");
  EXPECT_EQ(report.problems[1].file, "IMG_0005.CR3");

  // The same day's folder holds both IMG_0002 copies, the first folder's under the plain name.
  const CardLedger ledger = read_card_ledger(sb_.support_dir());
  ASSERT_EQ(ledger.entries.size(), 5u);
  size_t plain = 0, numbered = 0;
  for (const auto& [key, row] : ledger.entries) {
    ASSERT_TRUE(row.backup_path);
    const std::string bytes = sb_.read_file(*row.backup_path);
    if (row.backup_path->filename() == "IMG_0002.CR3") {
      EXPECT_EQ(bytes, "first IMG_0002.CR3");
      ++plain;
    } else if (row.backup_path->filename() == "IMG_0002-1.CR3") {
      EXPECT_EQ(bytes, "second IMG_0002.CR3");
      ++numbered;
    }
    EXPECT_TRUE(row.sent_to_lightroom);
  }
  EXPECT_EQ(plain, 1u);
  EXPECT_EQ(numbered, 1u);
  EXPECT_EQ(sb_.read_file(watched_ / "IMG_0002.CR3"), "first IMG_0002.CR3");
  EXPECT_EQ(sb_.read_file(watched_ / "IMG_0002-1.CR3"), "second IMG_0002.CR3");
  EXPECT_EQ(sb_.read_file(watched_ / "IMG_0001.CR3"), "first IMG_0001.CR3");
}

}  // namespace
}  // namespace sorvane
