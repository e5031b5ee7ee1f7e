// Deliveries at their edges: a live run's staging folder when another command sweeps, a
// run killed between the two halves of a move to another file system, backup copies
// under numbered names with gaps, and the temporaries a killed run leaves behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "cards/card_ledger.hpp"
#include "cards/import_card.hpp"
#include "foundation/copy_seam.hpp"
#include "foundation/disk_faults.hpp"
#include "send/send_files.hpp"
#include "other_file_system.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

using disk_faults::Call;
using Files = std::map<std::string, std::string>;
using testing::file_under;
using testing::files_in;
using testing::folder_under;

// Every photo that add_photos makes carries this time, so no test can tell those photos apart by
// date. The last test subtracts 30 days from it, which gives 2024-04-01 and so a second dated
// folder.
constexpr time_t kTaken = 1714521600;  // 2024-05-01 00:00 UTC

// Every hidden name anywhere below `folder`, relative to it.
std::set<std::string> hidden_below(const fs::path& folder) {
  // The error_code overloads keep a missing or unreadable folder from throwing: the walk ends and
  // the names gathered so far, perhaps none, are returned. An empty set therefore also results
  // when the folder isn't there.
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename().native()[0] == '.')
      out.insert(it->path().lexically_relative(folder));
  return out;
}

// Drops dot names, so that a temporary left by a killed run isn't counted as a delivered photo.
Files visible(const Files& files) {
  Files out;
  for (const auto& [name, bytes] : files)
    if (name[0] != '.') out.emplace(name, bytes);
  return out;
}

// Sets both the access and the modification time, on a link itself rather than its target. The
// ASSERT leaves only this helper on failure; the test that called it is marked failed but runs on.
void set_time(const fs::path& p, time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

enum class Command { ImportCard, SendFiles };
const char* command_name(Command c) { return c == Command::ImportCard ? "import-card" : "send-files"; }

// Shared ground for the tests: a sandbox with a card, a folder of the same photos, a watched
// folder and the settings that name it. Both commands run through run(), so one test body can
// check them alike. ctx_ is built from sb_ and system_, which are declared before it and so
// outlive it.
class DeliveryEdges : public ::testing::Test {
 protected:
  DeliveryEdges() {
    ctx_ = testing::fake_context(sb_, system_);
    card_ = sb_.make_card("EOS_DIGITAL");
    shoot_ = sb_.root() / "Shoot";
    use_watched(sb_.root() / "Auto Import");
  }
  // A fault rule is still in force after a test that left it armed; disarming here keeps it out of
  // the next test.
  ~DeliveryEdges() override { disk_faults::disarm(); }

  // Rewrites the whole settings file, so the last call wins: the test that needs another file
  // system calls this again after the constructor has already chosen a folder.
  void use_watched(const fs::path& watched) {
    watched_ = watched;
    fs::create_directories(watched_);
    sb_.write_file(sb_.support_dir() / "settings.json",
                   nlohmann::json{{"watched_folder", watched_.native()}}.dump());
  }

  // The same photos on the card and in a folder of the user's.
  void add_photos(int count, size_t size = 3000) {
    // Photo i is its name followed by a run of one letter, 'b' for the first, 'c' for the second.
    // With the default size each of the first nine is 3012 bytes long, so a mix-up shows in the
    // bytes and not in the length. A count above 9 would change the name pattern, as in
    // IMG_00010.JPG.
    for (int i = 1; i <= count; ++i) {
      const std::string name = "IMG_000" + std::to_string(i) + ".JPG";
      const std::string bytes = name + std::string(size, char('a' + i));
      for (const fs::path& folder : {card_ / "DCIM" / "100CANON", shoot_}) {
        set_time(sb_.write_file(folder / name, bytes), kTaken);
      }
      photos_[name] = bytes;
    }
  }

  // The run's outcome: whether it was ok, how many arrived, and its problems' reasons by
  // file name.
  struct Outcome {
    bool ok = false;
    uint64_t sent = 0;
    std::map<std::string, std::string> problems;
  };
  // Brings both commands' reports into one shape. A send's failed item is named by its path, so it
  // is cut to the file name to match the import's problems; two problems with one file name would
  // leave just the later reason.
  Outcome run(Command command, bool dry_run = false) {
    Outcome out;
    if (command == Command::ImportCard) {
      ImportOptions options;
      options.dry_run = dry_run;
      const ImportReport r = import_card(ctx_, options, false);
      out = {r.ok, r.sent, {}};
      for (const ImportProblem& p : r.problems) out.problems[p.file] = p.reason;
    } else {
      SendFilesOptions options;
      options.dry_run = dry_run;
      const SendReport r = send_files(ctx_, {shoot_}, options, false);
      out = {r.ok, r.sent, {}};
      for (const FailedItem& f : r.failed) out.problems[fs::path(f.name).filename()] = f.reason;
    }
    return out;
  }

  fs::path staging_root() const { return sb_.support_dir() / "staging"; }

  testkit::Sandbox sb_;
  std::shared_ptr<testing::FakeSystem> system_ = std::make_shared<testing::FakeSystem>();
  RunContext ctx_;
  fs::path card_, shoot_, watched_;
  Files photos_;
};

TEST_F(DeliveryEdges, ALiveRunsOldStagingFolderOutlastsAnotherCommandsSweep) {
  add_photos(8);
  const fs::path other = sb_.write_file(sb_.root() / "Other" / "IMG_0100.JPG", "another photo");
  for (const Command command : {Command::ImportCard, Command::SendFiles}) {
    for (const bool vanished : {false, true}) {
      SCOPED_TRACE(std::string(command_name(command)) +
                   (vanished ? ", a staged copy taken away" : ""));
      fs::remove_all(watched_);
      fs::create_directories(watched_);
      // Without the ledgers gone, the next import round would skip photos the previous round
      // recorded, and the count of 8 would not hold.
      fs::remove_all(sb_.support_dir() / "ledgers");
      // Starts as true so that a hook that is never reached, or that stops at its ASSERT, fails
      // the check after the run instead of passing unseen.
      bool swept_from_under = true;
      {
        // One copy at a time, so that nothing but the test touches the folder meanwhile.
        disk_faults::Armed one_at_a_time([](Call, int) { return 0; });
        bool done = false;
        copy_seam::Installed hook([&](const fs::path& source) {
          // Acts at the fifth photo, when the second already has its staged copy for the vanished
          // case to take away, and acts once even if that source comes by again.
          if (done || source.filename() != "IMG_0005.JPG") return;
          done = true;
          std::vector<fs::path> folders;
          for (const auto& e : fs::directory_iterator(staging_root())) folders.push_back(e.path());
          ASSERT_EQ(folders.size(), 1u);
          // Its last file was written more than an hour ago (a slow reader, a large video).
          if (vanished) fs::remove(folders[0] / "IMG_0002.JPG");
          // Must follow the removal above, since removing an entry renews the folder's
          // modification time. 7200 seconds puts the folder two hours back, past the hour
          // mentioned above.
          set_time(folders[0], std::time(nullptr) - 7200);
          const testkit::RunResult dry =
              sb_.run({"--json", "send-files", "--dry-run", other.native()});
          EXPECT_EQ(dry.exit_code, 0) << dry.out << dry.err;
          swept_from_under = !fs::exists(folders[0]);
        });
        const Outcome outcome = run(command);
        EXPECT_FALSE(swept_from_under) << "another command swept a live run's staging folder";
        if (!vanished) {
          EXPECT_TRUE(outcome.ok);
          EXPECT_TRUE(outcome.problems.empty());
          EXPECT_EQ(outcome.sent, 8u);
          EXPECT_EQ(files_in(watched_), photos_);
          continue;
        }
        // The photo was never handed over: the run says so and is not ok.
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.sent, 7u);
        const std::string vanished_reason =
            "its copy in the staging folder disappeared before delivery";
        // Comparing the whole map also proves that the other seven photos raised no problem. The
        // import puts its own words before the reason that send-files gives bare.
        EXPECT_EQ(outcome.problems,
                  (std::map<std::string, std::string>{
                      {"IMG_0002.JPG", command == Command::ImportCard
                                           ? "couldn't hand to Lightroom: " + vanished_reason
                                           : vanished_reason}}));
      }
      // Runs after the inner block has closed, so the hook and the one-at-a-time rule are gone.
      // The seven photos delivered before are still in the watched folder, and the rerun has to
      // add the eighth.
      if (vanished && command == Command::ImportCard) {
        // Nothing recorded it as sent: the next import brings it.
        const Outcome again = run(command);
        EXPECT_TRUE(again.ok);
        EXPECT_EQ(visible(files_in(watched_)), photos_);
      }
    }
  }
}

TEST_F(DeliveryEdges, KilledBetweenTheHalvesOfAMoveToAnotherFileSystemEachPhotoArrivesOnce) {
  const testkit::OtherFileSystemFolder shm(sb_.root());
  if (shm.path().empty()) GTEST_SKIP() << "no /dev/shm on a file system of its own";
  use_watched(shm.path() / "Auto Import");
  // On the same file system as the watched folder, because fs::rename below can't move a file
  // across file systems.
  const fs::path taken = shm.path() / "Imported";
  add_photos(5);
  for (const Command command : {Command::ImportCard, Command::SendFiles}) {
    for (const int killed_at : {1, 3}) {
      SCOPED_TRACE(std::string(command_name(command)) + ", killed in the move of photo " +
                   std::to_string(killed_at));
      for (const fs::path& folder : {watched_, taken, sb_.support_dir() / "ledgers"})
        fs::remove_all(folder);
      fs::create_directories(watched_);
      fs::create_directories(taken);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The staged copy's removal is flushed between its copy's flush and its naming:
        // the kill lands with the copy whole under its hidden name and the staged file gone.
        int flushes = 0;
        disk_faults::arm([&](Call call, int fd) {
          // The counter rises only for flushes of folders under staging. With killed_at 3, two
          // such flushes pass and the third kills the child. SIGKILL can't be caught, so no
          // destructor gets to tidy up.
          if (call == Call::Flush && folder_under(fd, staging_root()) && ++flushes == killed_at)
            ::raise(SIGKILL);
          return 0;
        });
        // Returns only if the kill never came. The child then leaves by _exit, which skips the
        // fixture's destructors and the rest of the test, and the parent's signal check reports
        // it.
        run(command);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed: " << status;
      // A kill in the move of photo 3 leaves two photos under their names; the third has only its
      // hidden name and is filtered out.
      EXPECT_EQ(visible(files_in(watched_)).size(), static_cast<size_t>(killed_at - 1));

      // Lightroom takes what arrived; the app's preview runs before the retry.
      for (const auto& [name, bytes] : visible(files_in(watched_)))
        fs::rename(watched_ / name, taken / name);
      // The outcome is dropped on purpose: what counts is that the real run after it still finds
      // what it needs to finish the killed one.
      run(command, true);
      const Outcome again = run(command);
      EXPECT_TRUE(again.ok) << (again.problems.empty() ? "" : again.problems.begin()->second);

      Files arrived = visible(files_in(watched_));
      const Files imported = files_in(taken);
      // Has to come before the merge, because insert skips names already present. Were photo 1
      // sent twice after a kill at 3, the sum would be 4 + 2 = 6 while the merged map still held
      // 5.
      EXPECT_EQ(arrived.size() + imported.size(), photos_.size()) << "each photo once";
      arrived.insert(imported.begin(), imported.end());
      EXPECT_EQ(arrived, photos_);
      EXPECT_EQ(hidden_below(watched_), std::set<std::string>{}) << "a temporary stayed";
    }
  }
}

TEST_F(DeliveryEdges, BackupCopiesUnderNumberedNamesWithGapsAreFoundNotMadeAgain) {
  // Two photos of one name from two folders of the card, taken on one day.
  const std::string a = "photo A", b = "photo B";
  // Both photos, and the "another" bytes used below, are seven bytes long, so size can't tell them
  // apart; the content must.
  set_time(sb_.write_file(card_ / "DCIM" / "100CANON" / "IMG_0001.CR3", a), kTaken);
  set_time(sb_.write_file(card_ / "DCIM" / "101CANON" / "IMG_0001.CR3", b), kTaken);
  const fs::path backup = sb_.root() / "Backup";
  const fs::path dated = backup / "2024-05-01";
  struct Case {
    const char* name;
    Files before;  // the dated folder
  };
  // Each case defeats a search that stops at the first free name: -1 is missing in the first, the
  // plain name in the second, and the third also has a copy whose name differs in letter case.
  const Case cases[] = {
      {"another photo holds the name, no -1", {{"IMG_0001.CR3", "another"},
                                               {"IMG_0001-2.CR3", a},
                                               {"IMG_0001-3.CR3", b}}},
      {"the name itself free, copies further on",
       {{"IMG_0001-1.CR3", "another"}, {"IMG_0001-4.CR3", b}, {"IMG_0001-9.CR3", a}}},
      {"lower-case forms", {{"img_0001-3.cr3", a}, {"IMG_0001-5.CR3", b}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backup);
    // With no ledger left, the copies have to be recognised from the backup folder itself.
    fs::remove_all(sb_.support_dir() / "ledgers");
    for (const auto& [name, bytes] : c.before) sb_.write_file(dated / name, bytes);
    ImportOptions options;
    options.backup_folder = backup;
    options.send = false;
    const ImportReport report = import_card(ctx_, options, false);
    EXPECT_TRUE(report.ok) << report.message;
    EXPECT_EQ(report.backed_up, 0u);
    EXPECT_EQ(report.backup_already_there, 2u);
    EXPECT_EQ(report.verified_copies, 2u);
    EXPECT_EQ(files_in(dated), c.before) << "a photo was backed up twice";
  }
}

TEST_F(DeliveryEdges, AKilledRunsTemporariesAreGoneAfterOneCompleteRerun) {
  // Files of a few chunks on two days, so that the kill lands inside a copy.
  const size_t kSize = (5u << 20) / 2;
  const fs::path old_day = card_ / "DCIM" / "100CANON" / "IMG_0001.CR3";
  set_time(sb_.write_file(old_day, std::string(kSize, 'o')), kTaken - 86400 * 30);
  set_time(sb_.write_file(card_ / "DCIM" / "100CANON" / "IMG_0002.CR3", std::string(kSize, 'n')),
           kTaken);
  const fs::path backup = sb_.root() / "Backup";
  struct Case {
    const char* name;
    bool photo_deleted_in_camera;  // so that the rerun never uses the old day's folder
  };
  const Case cases[] = {{"the rerun copies that day again", false},
                        {"the rerun has nothing for that day", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backup);
    fs::remove_all(watched_);
    fs::create_directories(watched_);
    fs::remove_all(sb_.support_dir() / "ledgers");
    fs::create_directories(backup);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int writes = 0;
      // Counts only writes to files under the backup folder, so staging and ledger writes don't
      // shift the moment of the kill.
      disk_faults::arm([&](Call call, int fd) {
        if (call == Call::Write && file_under(fd, backup) && ++writes == 2) ::raise(SIGKILL);
        return 0;
      });
      ImportOptions options;
      options.backup_folder = backup;
      import_card(ctx_, options, false);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed: " << status;
    // Makes sure there is something to clear; otherwise the empty sets expected after the rerun
    // would prove nothing.
    ASSERT_EQ(hidden_below(backup).size(), 1u) << "the kill left no temporary to clear";

    // Read before the photo is removed, so that it can be put back at the end of the case.
    const std::string photo = testkit::read_all(old_day);
    if (c.photo_deleted_in_camera) fs::remove(old_day);
    ImportOptions options;
    options.backup_folder = backup;
    const ImportReport rerun = import_card(ctx_, options, false);
    EXPECT_TRUE(rerun.ok) << rerun.message;
    // In the second case no photo leads the rerun to the old day's folder, so the temporary goes
    // only if the cleanup reaches beyond the folders being written.
    EXPECT_EQ(hidden_below(backup), std::set<std::string>{});
    EXPECT_EQ(hidden_below(watched_), std::set<std::string>{});
    if (c.photo_deleted_in_camera) sb_.write_file(old_day, photo);
    // Writing the photo back gives it the present time; without this, a following case would file
    // it under another day.
    set_time(old_day, kTaken - 86400 * 30);
  }
}

}  // namespace
}  // namespace sorvane
