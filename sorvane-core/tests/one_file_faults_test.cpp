// Any fault while one file is copied (a file-system error, memory running out) fails that
// file only, the same way in send-files and import-card: the run goes on with the others
// and its report names the file that failed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <new>
#include <system_error>

#include "cards/import_card.hpp"
#include "foundation/disk_faults.hpp"
#include "send/send_files.hpp"
#include "send_test_support.hpp"

namespace sorvane {
namespace {

// raise must throw: it stands for a fault in the middle of a copy, not for an error code handed
// back.
struct Fault {
  const char* name;
  std::function<void()> raise;
  const char* reason;  // part of the failed file's reason
};

// The two exceptions share no base but std::exception, so handling only file-system errors would
// let the second one end the run. The array lives as long as the program, which keeps the
// reference held by raise_once valid.
const Fault kFaults[] = {
    {"a file-system error",
     [] {
       throw fs::filesystem_error("copy went wrong", fs::path("/x"),
                                  std::make_error_code(std::errc::io_error));
     },
     "copy went wrong"},
    {"an allocation failure", [] { throw std::bad_alloc(); }, "bad_alloc"},
};

// Raises `fault` at the first write into a regular file (the first file's copy), once.
disk_faults::Rule raise_once(const Fault& fault) {
  // Held by shared pointer so that copies of the closure see one flag; a flag copied into each
  // could raise the fault again.
  auto raised = std::make_shared<bool>(false);
  return [raised, &fault](disk_faults::Call call, int fd) {
    struct stat st;
    if (*raised || call != disk_faults::Call::Write || ::fstat(fd, &st) != 0 ||
        !S_ISREG(st.st_mode))
      return 0;
    *raised = true;
    // The flag is set before this call because raise() throws and does not come back; set
    // afterwards, it would stay false and the next file would fail too.
    fault.raise();
    return 0;
  };
}

// Counts through subfolders as well. The iterator throws if the folder is missing, so the tests
// recreate it before each round.
size_t files_under(const fs::path& folder) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file();
  return n;
}

class OneFileFaults : public ::testing::Test {
 protected:
  OneFileFaults() {
    ctx_ = testing::fake_context(sb_, system_);
    watched_ = sb_.root() / "Auto Import";
    fs::create_directories(watched_);
    // The watched folder reaches the code under test through this settings file, so it must be
    // written before a send or an import starts.
    sb_.write_file(sb_.support_dir() / "settings.json",
                   nlohmann::json{{"watched_folder", watched_.native()}}.dump());
  }
  // Ends fault injection with the test, so that no rule carries over into the next one.
  ~OneFileFaults() override { disk_faults::disarm(); }

  testkit::Sandbox sb_;
  std::shared_ptr<testkit::ScriptedSystem> system_ = std::make_shared<testkit::ScriptedSystem>();
  RunContext ctx_;
  fs::path watched_;
};

TEST_F(OneFileFaults, SendFilesFailsThatFileAndSendsTheRest) {
  const fs::path shoot = sb_.root() / "Shoot";
  for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"})
    sb_.write_file(shoot / name, name);
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    // Each fault starts with an empty folder; otherwise the count of 2 below would include the
    // files sent in the round before.
    fs::remove_all(watched_);
    fs::create_directories(watched_);
    SendReport report;
    {
      // The inner block ends the injection before the results are checked.
      disk_faults::Armed armed(raise_once(f));
      report = send_files(ctx_, {shoot}, {}, false);
    }
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.sent, 2u);
    EXPECT_EQ(files_under(watched_), 2u);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_NE(report.failed[0].reason.find(f.reason), std::string::npos) << report.failed[0].reason;
  }
}

TEST_F(OneFileFaults, ImportCardFailsThatFileAndBacksUpAndSendsTheRest) {
  const fs::path card = sb_.make_card("EOS_DIGITAL");
  for (const char* name : {"IMG_0001.CR3", "IMG_0002.CR3", "IMG_0003.CR3"})
    sb_.write_file(card / "DCIM" / "100CANON" / name, name);
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    fs::remove_all(watched_);
    fs::create_directories(watched_);
    const fs::path backup = sb_.root() / "Backup";
    fs::remove_all(backup);
    fs::create_directories(backup);
    ImportOptions options;
    options.backup_folder = backup;
    // The second round imports the same three files as the first, so files already imported must
    // not be skipped.
    options.new_only = false;
    ImportReport report;
    {
      disk_faults::Armed armed(raise_once(f));
      report = import_card(ctx_, options, false);
    }
    EXPECT_FALSE(report.ok);
    // One photo without a backup is enough to refuse formatting, even though the other two were
    // backed up and sent.
    EXPECT_FALSE(report.safe_to_format);
    EXPECT_EQ(report.backed_up, 2u);
    EXPECT_EQ(report.sent, 2u);
    EXPECT_EQ(files_under(watched_), 2u);
    // The failed file must be reported once, not again for the send that its missing backup
    // prevented: 3 files give 2 backed up, 2 sent and 1 problem.
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].reason.find(f.reason), std::string::npos)
        << report.problems[0].reason;
  }
}

}  // namespace
}  // namespace sorvane
