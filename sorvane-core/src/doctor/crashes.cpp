/*
 * Counts macOS crash, hang and low-memory reports by file name and modification time, and picks
 * Adobe helpers out of ps output. For the reports, scan_crash_reports sets the age window on one
 * Scan and runs the folders through it: folder() drops entries by kind, name and age, and count()
 * adds the rest to the totals and the per-program entries. Sharing that Scan is what lets a report
 * seen in one folder be skipped in another. For the processes, probe_adobe_processes only runs ps,
 * while parse_adobe_processes works on text alone.
 */
#include "doctor/crashes.hpp"

#include "foundation/platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "doctor/probe.hpp"
#include "foundation/folder_listing.hpp"
#include "foundation/lightroom.hpp"
#include "foundation/run_context.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

constexpr int64_t kWindowSeconds = 2592000;  // 30 days

// Lower case on purpose: count() searches for them in a lowered program name, so an entry with a
// capital would never match.
constexpr std::string_view kAdobeReportWords[] = {"adobe",      "lightroom",  "creative cloud",
                                                  "coresync",   "core sync",  "ccxprocess",
                                                  "camera raw", "dynamiclink"};

// Searched in the command path as it stands, so upper and lower case matter here.
constexpr std::string_view kAdobeProcessWords[] = {"/Adobe",     "Adobe ",       "Creative Cloud",
                                                   "CoreSync",   "Core Sync",    "AdobeIPCBroker",
                                                   "CCXProcess", "AdobeCRDaemon"};

// The end of the main program's path. A helper running from another path inside the same app
// bundle doesn't contain it and can stay in the list.
constexpr std::string_view kLightroomItself =
    "Lightroom Classic.app/Contents/MacOS/Adobe Lightroom Classic";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One Scan serves a whole run. Both window fields must be set before the first folder() call, as
// they have no initial value.
struct Scan {
  int64_t window_seconds;
  int64_t window_nanoseconds;
  std::set<std::string> seen;
  CrashSummary summary;
  // Kept in name order, which becomes the order of programs with equal totals after the stable
  // sort.
  std::map<std::string, AppCrashCount> by_app;

  void folder(const fs::path& path) {
    FolderListing listing = FolderListing::open(path);
    while (const dirent* entry = listing.next()) {
      std::string_view raw = entry->d_name;
      std::string name = lossy_utf8(raw);
      auto kind = report_kind(name);
      if (!kind) continue;
      // Remembered before the age check: a name is never counted twice, even when its
      // first copy was too old.
      if (!seen.insert(name).second) continue;
      struct stat st;
      // Uses the raw entry name, because the cleaned-up one may differ from the name on disk. A
      // symbolic link is looked at itself, not its target, and an entry that can't be read is
      // passed over.
      if (::fstatat(listing.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const struct timespec mtime = platform::modification_time(st);
      // A report exactly 30 days old still counts; one that is a nanosecond older doesn't.
      if (mtime.tv_sec < window_seconds ||
          (mtime.tv_sec == window_seconds && mtime.tv_nsec < window_nanoseconds))
        continue;
      count(report_program(name), *kind);
    }
  }

  void count(const std::string& program, ReportKind kind) {
    // This name holds none of the Adobe words, so the test must come before the Adobe filter or
    // low-memory events would be dropped.
    if (program.starts_with("JetsamEvent")) {
      ++summary.out_of_memory;
      return;
    }
    const std::string lower = unicode_lower(program);
    bool adobe = false;
    for (std::string_view w : kAdobeReportWords)
      adobe = adobe || lower.find(w) != std::string::npos;
    if (!adobe) return;
    if (lower.find("lightroom classic") != std::string::npos) {
      ++(kind == ReportKind::Hang ? summary.lightroom_hangs : summary.lightroom);
    } else if (kind == ReportKind::Crash) {
      // Hangs of other Adobe programs are not added here; they show only in by_app.
      ++summary.other_adobe;
    }
    AppCrashCount& entry = by_app[program];
    entry.name = program;
    ++(kind == ReportKind::Hang ? entry.hangs : entry.crashes);
  }
};

}  // namespace

std::optional<ReportKind> report_kind(std::string_view file_name) {
  const std::string lower = ascii_lower(file_name);
  if (lower.ends_with(".hang") || lower.ends_with(".spin")) return ReportKind::Hang;
  if (lower.ends_with(".ips") || lower.ends_with(".crash")) return ReportKind::Crash;
  return std::nullopt;
}

std::string report_program(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '-' && name[i] != '_') continue;
    // The year, its dash and at least one more character must follow the separator. Later
    // separators have even less text after them, so the search ends instead of going on.
    if (i + 6 >= name.size()) break;
    std::string_view year = name.substr(i + 1, 4);
    if ((year.starts_with("19") || year.starts_with("20")) && is_digit(year[2]) &&
        is_digit(year[3]) && name[i + 5] == '-')
      return std::string(trim_unicode_space(name.substr(0, i)));
  }
  return std::string(name.substr(0, name.find('.')));
}

CrashSummary scan_crash_reports(const std::vector<fs::path>& folders, int64_t now_seconds,
                                uint32_t now_nanoseconds) {
  Scan scan;
  scan.window_seconds = now_seconds - kWindowSeconds;
  scan.window_nanoseconds = now_nanoseconds;
  for (const fs::path& folder : folders) {
    scan.folder(folder);
    scan.folder(folder / "Retired");
  }
  std::vector<AppCrashCount> apps;
  for (auto& [name, entry] : scan.by_app) apps.push_back(std::move(entry));
  std::stable_sort(apps.begin(), apps.end(), [](const AppCrashCount& a, const AppCrashCount& b) {
    return a.crashes + a.hangs > b.crashes + b.hangs;
  });
  scan.summary.days = 30;
  scan.summary.by_app = std::move(apps);
  return scan.summary;
}

std::vector<AdobeProcess> parse_adobe_processes(std::string_view output) {
  std::vector<AdobeProcess> list;
  size_t start = 0;
  while (start < output.size()) {
    size_t nl = output.find('\n', start);
    std::string_view line =
        output.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? output.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto words = split_unicode_space(line);
    if (words.size() < 3) continue;
    std::string command;
    for (size_t i = 3; i < words.size(); ++i) {
      if (i > 3) command += ' ';
      command.append(words[i]);
    }
    bool adobe = false;
    for (std::string_view w : kAdobeProcessWords)
      adobe = adobe || command.find(w) != std::string::npos;
    if (!adobe || command.find(kLightroomItself) != std::string::npos) continue;
    auto pid = parse_unsigned(words[0]);
    auto cpu = parse_decimal(words[1]);
    auto rss = parse_unsigned(words[2]);
    if (!pid || *pid > UINT32_MAX || !cpu || !rss) continue;
    // ps gives resident memory in units of 1024 bytes, so 2048 becomes 2097152. A product past 64
    // bits drops the line.
    auto memory = checked_mul(*rss, 1024);
    if (!memory) continue;
    AdobeProcess p;
    size_t slash = command.rfind('/');
    p.name = slash == std::string::npos ? command : command.substr(slash + 1);
    p.pid = static_cast<uint32_t>(*pid);
    p.cpu_pct = *cpu;
    p.memory_bytes = *memory;
    list.push_back(std::move(p));
  }
  // NaN sorts last, so the order stays a strict weak ordering.
  const auto key = [](const AdobeProcess& p) {
    return std::isnan(p.cpu_pct) ? -std::numeric_limits<double>::infinity() : p.cpu_pct;
  };
  std::stable_sort(list.begin(), list.end(),
                   [&](const AdobeProcess& a, const AdobeProcess& b) { return key(a) > key(b); });
  return list;
}

std::vector<AdobeProcess> probe_adobe_processes(const RunContext& context) {
  // The "=" after each column name leaves its heading empty, so ps prints no header line that the
  // parser would have to skip.
  auto out = program_stdout(context, "ps", {"-axo", "pid=,pcpu=,rss=,comm="});
  if (!out) return {};
  return parse_adobe_processes(*out);
}

}  // namespace sorvane
