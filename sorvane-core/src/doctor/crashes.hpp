#pragma once
// What went wrong lately and what else is busy: crash, hang and out-of-memory reports
// of the last 30 days (names and times only, never opened), and the running Adobe
// helper programs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/report.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;

enum class ReportKind { Crash, Hang };

// ".hang"/".spin" are hangs, ".ips"/".crash" crashes (any case); nothing otherwise.
std::optional<ReportKind> report_kind(std::string_view file_name);

// The program a report is about: the text before the first "-" or "_" that is followed
// by a year from 1900 to 2099 and a dash, trimmed; else the text before the first ".".
std::string report_program(std::string_view file_name);

// Scans each folder and its "Retired" subfolder for reports modified within the 30 days
// before `now` (seconds and nanoseconds since the epoch). Never fails.
CrashSummary scan_crash_reports(const std::vector<fs::path>& folders, int64_t now_seconds,
                                uint32_t now_nanoseconds);

// The Adobe helper processes in `ps -axo pid=,pcpu=,rss=,comm=` output, Lightroom
// Classic itself left out, busiest first (equal CPU keeps ps order).
std::vector<AdobeProcess> parse_adobe_processes(std::string_view ps_output);

// Runs ps as above; an empty list when it fails.
std::vector<AdobeProcess> probe_adobe_processes(const RunContext& context);

}  // namespace sorvane
