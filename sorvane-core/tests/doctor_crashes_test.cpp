/*
 * Tests the two sources the doctor uses on Adobe programs: macOS crash report files and a process
 * listing. Report names are split into a kind and a program, then scan_crash_reports combines
 * those with file times to count crashes and hangs inside a window of days. The scan tests create
 * files, set their modification times with touch and pass a fixed clock, so ages come out the same
 * on each run. parse_adobe_processes is tested on plain text and needs no files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "doctor/crashes.hpp"
#include "sandbox.hpp"

namespace sorvane {
namespace {

// A fixed clock in seconds; file ages are subtracted from it, so the real time never matters.
constexpr int64_t kNow = 1746000000;
constexpr int64_t kDay = 86400;

TEST(DoctorCrashes, ReportNames) {
  struct Case {
    const char* name;
    std::optional<ReportKind> kind;
    const char* program;
  };
  // The program name ends where a dash or underscore is followed by a full date, so dashes inside
  // a-b survive and 2x25 is no date. The extension's case is ignored: .SPIN is a hang. A name that
  // is no report still yields its stem.
  const Case cases[] = {
      {"Adobe Lightroom Classic-2025-05-01-093000.ips", ReportKind::Crash,
       "Adobe Lightroom Classic"},
      {"Foo_1999-12-31-235959.crash", ReportKind::Crash, "Foo"},
      {"Foo-2x25-01-01.ips", ReportKind::Crash, "Foo-2x25-01-01"},
      {"Creative Cloud_2025-04-30-101010_Mac.hang", ReportKind::Hang, "Creative Cloud"},
      {"Lightroom-2025-05-01.SPIN", ReportKind::Hang, "Lightroom"},
      {"a-b-2025-05-01.ips", ReportKind::Crash, "a-b"},
      {"Tool-2025.ips", ReportKind::Crash, "Tool-2025"},  // the year needs a dash after it
      {"notes.txt", std::nullopt, "notes"},
      {"NoDot", std::nullopt, "NoDot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(report_kind(c.name), c.kind);
    EXPECT_EQ(report_program(c.name), c.program);
  }
}

// Returns void because ASSERT_EQ needs that. A failure leaves only this helper, and the calling
// test goes on.
void touch(const fs::path& file, int64_t mtime) {
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

TEST(DoctorCrashes, ScanCountsWhatMatters) {
  testkit::Sandbox box;
  const fs::path user = box.home() / "Library/Logs/DiagnosticReports";
  const fs::path system = box.root() / "Library/Logs/DiagnosticReports";
  struct File {
    fs::path path;
    int64_t age_days;
  };
  // Of the four Lightroom crash files just the first counts: one repeats its name, one is 31 days
  // old, and the last repeats that old name in a later folder. The order of the folders passed to
  // the scan therefore matters.
  const File files[] = {
      {user / "Adobe Lightroom Classic-2025-05-01-093000.ips", 1},
      {user / "Retired/Adobe Lightroom Classic-2025-05-01-093000.ips", 1},  // same name: once
      {user / "Adobe Lightroom Classic_2025-04-20-080000_Mac.hang", 10},
      {user / "Creative Cloud-2025-04-28-111111.hang", 2},
      {user / "Creative Cloud-2025-04-29-111111.ips", 2},
      {user / "AdobeIPCBroker-2025-04-29-111111.ips", 3},
      {user / "JetsamEvent-2025-05-01-120000.ips", 1},
      {user / "Safari-2025-05-01-120000.ips", 1},
      {user / "notes.txt", 1},
      {user / "Adobe Lightroom Classic-2025-03-01-093000.ips", 31},   // too old
      {system / "Adobe Lightroom Classic-2025-03-01-093000.ips", 1},  // seen before, too old there
      {system / "Retired/CoreSync-2025-04-29-111111.ips", 4},
  };
  for (const auto& f : files) {
    box.write_file(f.path, "{}");
    touch(f.path, kNow - f.age_days * kDay);
  }
  // A link without a target has no file time to read; it must neither count nor stop the scan.
  fs::create_symlink(box.root() / "nowhere", user / "Dangling-2025-05-01-000000.ips");

  const CrashSummary s = scan_crash_reports({user, system, box.root() / "missing"}, kNow, 0);
  EXPECT_EQ(s.days, 30u);
  EXPECT_EQ(s.lightroom, 1u);
  EXPECT_EQ(s.lightroom_hangs, 1u);
  EXPECT_EQ(s.other_adobe, 3u);  // Creative Cloud, AdobeIPCBroker, CoreSync crashes
  EXPECT_EQ(s.out_of_memory, 1u);
  std::vector<std::tuple<std::string, uint64_t, uint64_t>> apps;
  for (const auto& a : s.by_app) apps.emplace_back(a.name, a.crashes, a.hangs);
  const std::vector<std::tuple<std::string, uint64_t, uint64_t>> expected{
      {"Adobe Lightroom Classic", 1, 1},
      {"Creative Cloud", 1, 1},
      {"AdobeIPCBroker", 1, 0},  // equal sums keep name order
      {"CoreSync", 1, 0},
  };
  EXPECT_EQ(apps, expected);
}

TEST(DoctorCrashes, WindowEdge) {
  testkit::Sandbox box;
  const fs::path dir = box.root() / "reports";
  box.write_file(dir / "Adobe Lightroom Classic-2025-05-01-093000.ips", "");
  // Exactly 30 days old is still inside the window.
  touch(dir / "Adobe Lightroom Classic-2025-05-01-093000.ips", kNow - 30 * kDay);
  EXPECT_EQ(scan_crash_reports({dir}, kNow, 0).lightroom, 1u);
  EXPECT_EQ(scan_crash_reports({dir}, kNow, 1).lightroom, 0u);  // a nanosecond too old
}

TEST(DoctorCrashes, AdobeProcesses) {
  // The columns are process id, CPU percent, memory in KiB and command. Bad lines are skipped one
  // by one: 4294967296 is 2^32, too big for a 32-bit id, and 18014398509481984 is 2^54, which
  // times 1024 overflows 64 bits. Lightroom itself is left out, and the match on Adobe is
  // case-sensitive.
  const std::string ps =
      "    1   0.0  13456 /sbin/launchd\n"
      "  388   0.3  52340 /Library/Application "
      "Support/Adobe/IPCBox/AdobeIPCBroker.app/Contents/MacOS/AdobeIPCBroker\r\n"
      "  412  12.5 204800 /Applications/Utilities/Adobe Creative Cloud/ACC/Creative "
      "Cloud.app/Contents/MacOS/Creative Cloud\n"
      "  742  87.4 2457600 /Applications/Adobe Lightroom Classic/Adobe Lightroom "
      "Classic.app/Contents/MacOS/Adobe Lightroom Classic\n"
      "  610   0.3  40960 /Library/Application "
      "Support/Adobe/CoreSync/CoreSync.app/Contents/MacOS/CoreSync\n"
      "  611   0   +10 CCXProcess\n"
      "  612  bad  10 /Adobe/x\n"
      "  4294967296 1.0 10 /Adobe/too-big-pid\n"
      "  613 1.0 18014398509481984 /Adobe/rss-overflows\n"
      "  614 1.0\n"
      "  615 1.0 10 /Applications/adobe lower case/x\n";
  const auto list = parse_adobe_processes(ps);
  std::vector<std::string> names;
  for (const auto& p : list) names.push_back(p.name);
  // Busiest first: 12.5, then the two at 0.3, then 0.
  EXPECT_EQ(names, (std::vector<std::string>{"Creative Cloud", "AdobeIPCBroker", "CoreSync",
                                             "CCXProcess"}));
  // Must stop the test here on a wrong size, as the lines below index into the list.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].pid, 412u);
  EXPECT_EQ(list[0].cpu_pct, 12.5);
  EXPECT_EQ(list[0].memory_bytes, 204800u * 1024);
  EXPECT_EQ(list[3].memory_bytes, 10240u);
  EXPECT_TRUE(parse_adobe_processes("").empty());
}

}  // namespace
}  // namespace sorvane
