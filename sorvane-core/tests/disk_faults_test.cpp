// Disk faults injected under the helper's writes and flushes: a disk that fills up in the
// middle of a send or a card backup, a flush that fails before a copy gets its name, and
// small files (settings, ledgers) whose replacement cannot be written.

#include "foundation/disk_faults.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <fstream>
#include <set>

#include "cards/card_ledger.hpp"
#include "cards/import_card.hpp"
#include "foundation/guard.hpp"
#include "foundation/settings.hpp"
#include "foundation/staging.hpp"
#include "send/photos_ledger.hpp"
#include "send/send_files.hpp"
#include "send/send_photos.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

using disk_faults::Call;
using testing::file_under;
using testing::files_in;
using testing::folder_under;

// Bytes that differ from file to file.
std::string bytes_for(int seed, size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) % 251);
  return s;
}

bool regular_file(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Fails `call` with `err` from its `nth` matching occurrence on (1 = the first), or only
// at that one; counts only the calls `matches` accepts.
disk_faults::Rule fail_from(Call call, int nth, int err, std::function<bool(int fd)> matches,
                            bool only_once = false) {
  auto seen = std::make_shared<int>(0);
  return [=](Call c, int fd) {
    if (c != call || !matches(fd)) return 0;
    ++*seen;
    if (*seen < nth || (only_once && *seen > nth)) return 0;
    return err;
  };
}

// Every file under `folder`, as paths relative to it.
std::set<std::string> tree(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out.insert(it->path().lexically_relative(folder));
  return out;
}

class DiskFaults : public ::testing::Test {
 protected:
  DiskFaults() {
    ctx_ = testing::fake_context(sb_, system_);
    watched_ = sb_.root() / "Auto Import";
    fs::create_directories(watched_);
    sb_.write_file(sb_.support_dir() / "settings.json",
                   nlohmann::json{{"watched_folder", watched_.native()}}.dump());
  }
  ~DiskFaults() override { disk_faults::disarm(); }

  testkit::Sandbox sb_;
  std::shared_ptr<testing::FakeSystem> system_ = std::make_shared<testing::FakeSystem>();
  RunContext ctx_;
  fs::path watched_;
};

const std::string kNoSpace = std::strerror(ENOSPC);

TEST_F(DiskFaults, ADiskThatFillsUpDuringASendLeavesOnlyWholeFilesAndARerunFinishes) {
  // Files of two chunks and more, so that the disk can fill up inside a file.
  const fs::path sources = sb_.root() / "Shoot";
  std::map<std::string, std::string> photos;
  const size_t sizes[] = {1000, (3u << 20) / 2, 2500000, 700, (5u << 20) / 2};
  for (int i = 0; i < 5; ++i) {
    const std::string name = "IMG_000" + std::to_string(i + 1) + ".JPG";
    photos[name] = bytes_for(i, sizes[i]);
    sb_.write_file(sources / name, photos[name]);
  }
  struct Case {
    const char* name;
    int nth_write;
    size_t delivered;
  };
  const Case cases[] = {
      {"at the first write", 1, 0},
      {"inside the second file", 3, 1},
      {"at the start of the fourth file", 7, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(watched_);
    fs::create_directories(watched_);
    SendReport report;
    {
      disk_faults::Armed full(fail_from(Call::Write, c.nth_write, ENOSPC, regular_file));
      report = send_files(ctx_, {sources}, {}, false);
    }
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.sent, c.delivered);
    std::map<std::string, std::string> arrived = files_in(watched_);
    EXPECT_EQ(arrived.size(), c.delivered);
    for (const auto& [name, bytes] : arrived) {
      ASSERT_TRUE(photos.count(name)) << "not a whole photo: " << name;
      EXPECT_TRUE(bytes == photos[name]) << name;
    }
    ASSERT_EQ(report.failed.size(), photos.size() - c.delivered);
    std::vector<fs::path> again;
    for (const FailedItem& f : report.failed) {
      EXPECT_NE(f.reason.find(kNoSpace), std::string::npos) << f.name << ": " << f.reason;
      again.push_back(f.name);
    }
    EXPECT_TRUE(tree(sb_.support_dir() / "staging").empty());

    // Space freed: sending what failed completes the set, each photo once.
    SendReport rerun = send_files(ctx_, again, {}, false);
    EXPECT_TRUE(rerun.ok) << rerun.message;
    EXPECT_EQ(files_in(watched_), photos);
  }
}

TEST_F(DiskFaults, AFailedFlushBeforeTheNameIsGivenDeliversNothingForThatFile) {
  const fs::path sources = sb_.root() / "Shoot";
  for (int i = 1; i <= 3; ++i)
    sb_.write_file(sources / ("IMG_000" + std::to_string(i) + ".JPG"), bytes_for(i, 4000));
  SendReport report;
  {
    disk_faults::Armed failing(fail_from(Call::Flush, 2, EIO, regular_file, true));
    report = send_files(ctx_, {sources}, {}, false);
  }
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.sent, 2u);
  EXPECT_EQ(report.delivered.size(), 2u);
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed[0].name, (sources / "IMG_0002.JPG").native());
  EXPECT_NE(report.failed[0].reason.find(std::strerror(EIO)), std::string::npos)
      << report.failed[0].reason;
  const std::map<std::string, std::string> arrived = files_in(watched_);
  EXPECT_EQ(arrived.size(), 2u);
  EXPECT_FALSE(arrived.count("IMG_0002.JPG"));
  EXPECT_TRUE(tree(sb_.support_dir() / "staging").empty());
}

// Decided by the file alone, whatever order the calls come in, so that the copies may run
// side by side: a flush of a file of one of `sizes` fails with EIO.
TEST_F(DiskFaults, FlushesThatFailForSomeCopiesAmongFourAtOnceFailOnlyThoseFilesInOrder) {
  const fs::path sources = sb_.root() / "Shoot";
  for (int i = 1; i <= 8; ++i)
    sb_.write_file(sources / ("IMG_000" + std::to_string(i) + ".JPG"), bytes_for(i, 50000 + i));
  const std::set<off_t> failing = {50003, 50006};
  SendReport report;
  {
    disk_faults::Armed failing_flushes(
        [&](Call call, int fd) {
          struct stat st;
          return call == Call::Flush && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         failing.count(st.st_size)
                     ? EIO
                     : 0;
        },
        disk_faults::Copies::FourAtOnce);
    ASSERT_EQ(copy_workers(), 4u);
    report = send_files(ctx_, {sources}, {}, false);
  }
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.sent, 6u);
  ASSERT_EQ(report.failed.size(), 2u);
  EXPECT_EQ(report.failed[0].name, (sources / "IMG_0003.JPG").native());
  EXPECT_EQ(report.failed[1].name, (sources / "IMG_0006.JPG").native());
  for (const FailedItem& f : report.failed)
    EXPECT_NE(f.reason.find(std::strerror(EIO)), std::string::npos) << f.reason;
  const std::map<std::string, std::string> arrived = files_in(watched_);
  EXPECT_EQ(arrived.size(), 6u);
  for (int i : {1, 2, 4, 5, 7, 8})
    EXPECT_TRUE(arrived.at("IMG_000" + std::to_string(i) + ".JPG") == bytes_for(i, 50000 + i)) << i;
  EXPECT_TRUE(tree(sb_.support_dir() / "staging").empty());
}

TEST_F(DiskFaults, ABackupDiskThatFillsUpLeavesTheCardUnsafeAndUnrecordedUntilARerun) {
  const fs::path card = sb_.make_card("EOS_DIGITAL");
  std::map<std::string, std::string> photos;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "IMG_100" + std::to_string(i + 1) + ".CR3";
    photos[name] = bytes_for(i, (3u << 20) / 2);
    sb_.write_file(card / "DCIM" / "100CANON" / name, photos[name]);
  }
  const fs::path backup = sb_.root() / "Backup";
  fs::create_directories(backup);
  ImportOptions options;
  options.backup_folder = backup;
  options.verify = VerifyMethod::Sha256;

  ImportReport report;
  {
    // The backup drive fills up in the second half of the second file; the watched
    // folder's drive has room.
    disk_faults::Armed full(fail_from(Call::Write, 4, ENOSPC,
                                      [&](int fd) { return file_under(fd, backup); }));
    report = import_card(ctx_, options, false);
  }
  EXPECT_FALSE(report.ok);
  EXPECT_FALSE(report.safe_to_format);
  EXPECT_EQ(report.backed_up, 1u);
  EXPECT_EQ(report.sent, 1u);
  ASSERT_EQ(report.problems.size(), 3u);
  EXPECT_EQ(report.problems[0].file, "IMG_1002.CR3");
  for (const ImportProblem& p : report.problems)
    EXPECT_NE(p.reason.find(kNoSpace), std::string::npos) << p.file << ": " << p.reason;

  // Only whole copies, under their own names, in the backup and the watched folder.
  for (const fs::path& folder : {backup, watched_}) {
    SCOPED_TRACE(folder.native());
    for (const std::string& rel : tree(folder)) {
      const std::string name = fs::path(rel).filename();
      ASSERT_TRUE(photos.count(name)) << "not a whole photo: " << rel;
      std::ifstream in(folder / rel, std::ios::binary);
      EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == photos[name]) << rel;
    }
  }
  EXPECT_EQ(tree(watched_), std::set<std::string>{"IMG_1001.CR3"});
  const CardLedger ledger = read_card_ledger(sb_.support_dir());
  ASSERT_EQ(ledger.entries.size(), 1u);

  // Space freed: the new-only rerun imports the other three and the card becomes safe.
  ImportReport rerun = import_card(ctx_, options, false);
  EXPECT_TRUE(rerun.ok) << rerun.message;
  EXPECT_EQ(rerun.skipped_already_imported, 1u);
  EXPECT_TRUE(rerun.safe_to_format) << rerun.safety;
  EXPECT_EQ(read_card_ledger(sb_.support_dir()).entries.size(), 4u);
  EXPECT_EQ(files_in(watched_), photos);
}

TEST_F(DiskFaults, ASmallFileWhoseReplacementFailsKeepsItsOldBytes) {
  const Guard guard = Guard::create(ctx_);
  struct Target {
    const char* name;
    fs::path path;
    std::function<void()> write;
  };
  const Target targets[] = {
      {"settings", sb_.support_dir() / "settings.json",
       [&] { save_settings(ctx_, Settings{}); }},
      {"card ledger", card_ledger_path(sb_.support_dir()),
       [&] { write_card_ledger(guard, CardLedger{card_ledger_path(sb_.support_dir()), {}}); }},
      {"sent photos ledger", sent_photos_ledger_path(ctx_),
       [&] { save_sent_photos_ledger(guard, SentPhotosLedger{sent_photos_ledger_path(ctx_), {}}); }},
  };
  struct Fault {
    const char* name;
    Call call;
    int err;
  };
  const Fault faults[] = {{"disk full", Call::Write, ENOSPC}, {"flush fails", Call::Flush, EIO}};
  for (const Target& t : targets) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(t.name) + ", " + f.name);
      sb_.write_file(t.path, "the old bytes");
      {
        disk_faults::Armed failing(fail_from(f.call, 1, f.err, regular_file));
        try {
          t.write();
          ADD_FAILURE() << "written";
        } catch (const Error& e) {
          EXPECT_EQ(e.errno_value(), f.err) << e.what();
        }
      }
      // The old file whole, and no temporary left beside it.
      for (const auto& [name, bytes] : files_in(t.path.parent_path())) {
        if (name == t.path.filename()) {
          EXPECT_EQ(bytes, "the old bytes");
        } else {
          EXPECT_FALSE(name.starts_with(t.path.stem().native())) << "left behind: " << name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

// Backup copies get their names flushed once for many: the dated folder must be flushed
// after the last copy named before each ledger write, so that no row names a copy whose
// name a power cut could still take away.
TEST_F(DiskFaults, BackupNamesAreOnDiskBeforeTheLedgerCountsThem) {
  const fs::path card = sb_.make_card("EOS_DIGITAL");
  // More than one write's worth of rows in a backup-only run.
  for (int i = 0; i < 120; ++i)
    sb_.write_file(card / "DCIM" / "100CANON" / ("IMG_" + std::to_string(1000 + i) + ".CR3"),
                   bytes_for(i, 500));
  const fs::path backup = sb_.root() / "Backup";
  fs::create_directories(backup);
  for (const bool send : {false, true}) {
    SCOPED_TRACE(send ? "backup and send" : "backup only");
    fs::remove_all(backup);
    fs::create_directories(backup);
    fs::remove(card_ledger_path(sb_.support_dir()));
    ImportOptions options;
    options.backup_folder = backup;
    options.send = send;
    bool copy_since_folder_flush = false;
    size_t ledger_writes = 0, early_writes = 0;
    {
      disk_faults::Armed watch([&](Call call, int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return 0;
        if (call == Call::Flush && folder_under(fd, backup)) {
          copy_since_folder_flush = false;
        } else if (call == Call::Flush && S_ISREG(st.st_mode) && file_under(fd, backup)) {
          copy_since_folder_flush = true;
        } else if (call == Call::Write && S_ISREG(st.st_mode) &&
                   file_under(fd, sb_.support_dir()) && !file_under(fd, sb_.support_dir() / "staging")) {
          ++ledger_writes;
          if (copy_since_folder_flush) ++early_writes;
        }
        return 0;
      });
      const ImportReport report = import_card(ctx_, options, false);
      EXPECT_TRUE(report.ok) << report.message;
      EXPECT_TRUE(report.safe_to_format);
    }
    EXPECT_GT(ledger_writes, 0u);
    EXPECT_EQ(early_writes, 0u);
  }
}

}  // namespace
}  // namespace sorvane

namespace sorvane {
namespace {

TEST_F(DiskFaults, ALedgerThatCannotBeWrittenAfterTheMovesIsAProblemAndTheRerunSendsNothingTwice) {
  const fs::path card = sb_.make_card("EOS_DIGITAL");
  std::map<std::string, std::string> photos;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "IMG_200" + std::to_string(i + 1) + ".JPG";
    photos[name] = bytes_for(i, 4000 + static_cast<size_t>(i));
    sb_.write_file(card / "DCIM" / "100CANON" / name, photos[name]);
  }
  const fs::path ledgers = sb_.support_dir() / "ledgers";
  fs::create_directories(ledgers);
  ImportOptions options;  // send only

  ImportReport report;
  {
    // The journal of the batch is written; from the ledger on, the drive is full.
    disk_faults::Armed full(
        fail_from(Call::Write, 2, ENOSPC, [&](int fd) { return file_under(fd, ledgers); }));
    report = import_card(ctx_, options, false);
  }
  EXPECT_FALSE(report.ok);
  EXPECT_EQ(report.sent, photos.size());
  EXPECT_EQ(files_in(watched_), photos);
  ASSERT_EQ(report.problems.size(), 1u) << report.message;
  EXPECT_EQ(report.problems[0].file, "card-imports.json");
  EXPECT_NE(report.problems[0].reason.find("6 files reached Lightroom"), std::string::npos)
      << report.problems[0].reason;
  EXPECT_NE(report.problems[0].reason.find(kNoSpace), std::string::npos);
  EXPECT_NE(report.message.find("Sent 6 files to Lightroom."), std::string::npos) << report.message;
  EXPECT_TRUE(read_card_ledger(sb_.support_dir()).entries.empty());

  // Space freed: the rerun records what arrived and sends none of it again.
  const ImportReport rerun = import_card(ctx_, options, false);
  EXPECT_TRUE(rerun.ok) << rerun.message;
  EXPECT_EQ(rerun.sent, 0u);
  EXPECT_EQ(rerun.skipped_already_imported, photos.size());
  EXPECT_EQ(files_in(watched_), photos);
  const CardLedger ledger = read_card_ledger(sb_.support_dir());
  ASSERT_EQ(ledger.entries.size(), photos.size());
  for (const auto& [key, row] : ledger.entries) EXPECT_TRUE(row.sent_to_lightroom) << key;
}

// The same for every command that delivers, and also when Lightroom has taken the photos
// from the folder before the rerun: then only the staging folder the first run kept can
// tell the rerun what it moved.
TEST_F(DiskFaults, ARecordThatCannotBeWrittenAfterTheMovesSendsNothingTwiceEvenOnceLightroomTookIt) {
  const fs::path card = sb_.make_card("EOS_DIGITAL");
  const fs::path shoot = sb_.root() / "Shoot";
  const fs::path taken = sb_.root() / "Imported";
  const fs::path ledgers = sb_.support_dir() / "ledgers";
  std::map<std::string, std::string> photos;
  nlohmann::json selection = nlohmann::json::array(), library = nlohmann::json::object();
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "IMG_300" + std::to_string(i) + ".JPG";
    photos[name] = "photo " + std::to_string(i) + std::string(3000, char('a' + i));
    sb_.write_file(card / "DCIM" / "100CANON" / name, photos[name]);
    sb_.write_file(shoot / name, photos[name]);
    const std::string id = "P" + std::to_string(i) + "/L0/001";
    selection.push_back({{"id", id}, {"filename", name}});
    library[id] = {{"originals", {{{"name", name}, {"text", photos[name]}}}}};
  }
  sb_.write_file(sb_.fixtures_dir() / "photos.json",
                 nlohmann::json{{"selection", selection}, {"library", library}}.dump());
  // Photos is played by the test kit's stand-in.
  system_->respond = [this](const std::string& program, const std::vector<std::string>& args) {
    if (program != "osascript") return system_->unanswered;
    const testkit::RunResult r = sb_.run_program(program, args);
    return CommandOutput{r.out, r.err, r.exit_code};
  };

  enum class Command { ImportCard, SendPhotos, SendFiles };
  auto sent_by = [&](Command command) -> size_t {
    switch (command) {
      case Command::ImportCard:
        return import_card(ctx_, ImportOptions{}, false).sent;
      case Command::SendPhotos: {
        SendPhotosOptions options;
        options.carry_metadata = false;
        return send_photos(ctx_, options, false).sent;
      }
      case Command::SendFiles:
        return send_files(ctx_, {shoot}, {}, false).sent;
    }
    return 0;
  };
  const struct {
    const char* name;
    Command command;
  } commands[] = {{"import-card", Command::ImportCard},
                  {"send-photos", Command::SendPhotos},
                  {"send-files", Command::SendFiles}};
  for (const auto& [name, command] : commands) {
    for (const bool lightroom_took_them : {false, true}) {
      SCOPED_TRACE(std::string(name) + (lightroom_took_them ? ", taken by Lightroom" : ""));
      for (const fs::path& folder : {watched_, taken, ledgers, sb_.support_dir() / "staging"})
        fs::remove_all(folder);
      fs::create_directories(watched_);
      fs::create_directories(taken);
      fs::create_directories(ledgers);
      {
        // The batch's journal is written; from the record after the moves on, the drive
        // is full.
        disk_faults::Armed full(
            fail_from(Call::Write, 2, ENOSPC, [&](int fd) { return file_under(fd, ledgers); }));
        EXPECT_EQ(sent_by(command), photos.size());
      }
      if (lightroom_took_them)
        for (const auto& [file, bytes] : files_in(watched_)) fs::rename(watched_ / file, taken / file);

      EXPECT_EQ(sent_by(command), 0u);
      std::map<std::string, std::string> arrived = files_in(watched_);
      const std::map<std::string, std::string> imported = files_in(taken);
      EXPECT_EQ(arrived.size() + imported.size(), photos.size()) << "each photo once";
      arrived.insert(imported.begin(), imported.end());
      EXPECT_EQ(arrived, photos);
    }
  }
}

bool same_folder(int fd, const fs::path& folder) {
  struct stat of, st;
  return ::fstat(fd, &of) == 0 && ::stat(folder.c_str(), &st) == 0 && of.st_dev == st.st_dev &&
         of.st_ino == st.st_ino;
}

// A dated folder's own name lives in the backup folder: until that is flushed, a power cut
// can take the folder away with every copy in it, whatever the ledger says of them.
TEST_F(DiskFaults, ADatedFolderIsOnDiskBeforeAnyRowNamesACopyInIt) {
  const fs::path card = sb_.make_card("EOS_DIGITAL");
  for (int day = 0; day < 3; ++day) {
    const fs::path p = sb_.write_file(
        card / "DCIM" / "100CANON" / ("IMG_" + std::to_string(1000 + day) + ".CR3"),
        bytes_for(day, 500));
    const struct timespec times[2] = {{1714521600 + day * 86400, 0},
                                      {1714521600 + day * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  const fs::path backup = sb_.root() / "Backup";
  fs::create_directories(backup);
  ImportOptions options;
  options.backup_folder = backup;
  auto folders_with_copies = [&] {
    std::set<std::string> out;
    for (const std::string& rel : tree(backup)) out.insert(fs::path(rel).begin()->native());
    return out;
  };

  // The backup folder fails to flush: no file of a day whose folder is not on disk is
  // copied, recorded or counted.
  ImportReport failed;
  {
    disk_faults::Armed failing(fail_from(Call::Flush, 1, EIO,
                                         [&](int fd) { return same_folder(fd, backup); }));
    failed = import_card(ctx_, options, false);
  }
  EXPECT_EQ(failed.backed_up, 0u);
  EXPECT_EQ(failed.verified_copies, 0u);
  EXPECT_FALSE(failed.safe_to_format);
  ASSERT_EQ(failed.problems.size(), 3u);
  for (const ImportProblem& p : failed.problems)
    EXPECT_EQ(p.reason, "backup failed: can't flush " + backup.native() + ": " +
                            std::strerror(EIO));
  EXPECT_TRUE(folders_with_copies().empty());
  EXPECT_TRUE(read_card_ledger(sb_.support_dir()).entries.empty());

  // Flushing works again: the folders the failed run made are flushed before their first
  // copy counts, and every ledger write finds the folders of its copies on disk.
  std::set<std::string> on_disk;
  size_t ledger_writes = 0, early_writes = 0;
  ImportReport rerun;
  {
    disk_faults::Armed watch([&](Call call, int fd) {
      if (call == Call::Flush && same_folder(fd, backup)) {
        for (const auto& e : fs::directory_iterator(backup)) on_disk.insert(e.path().filename());
      } else if (call == Call::Write && regular_file(fd) && file_under(fd, sb_.support_dir()) &&
                 !file_under(fd, sb_.support_dir() / "staging")) {
        ++ledger_writes;
        for (const std::string& folder : folders_with_copies())
          if (!on_disk.count(folder)) ++early_writes;
      }
      return 0;
    });
    rerun = import_card(ctx_, options, false);
  }
  EXPECT_TRUE(rerun.ok) << rerun.message;
  EXPECT_TRUE(rerun.safe_to_format) << rerun.safety;
  EXPECT_EQ(folders_with_copies().size(), 3u);
  EXPECT_GT(ledger_writes, 0u);
  EXPECT_EQ(early_writes, 0u);
}

}  // namespace
}  // namespace sorvane
