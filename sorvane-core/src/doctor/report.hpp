#pragma once
// The Lightroom checkup's one result, its records in print order, and its two printed
// forms. The report is a plain value built fresh by run_checkup; nothing is stored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_output.hpp"
#include "foundation/lightroom.hpp"

namespace sorvane {

namespace fs = std::filesystem;

struct CheckupSummary {
  uint64_t problems = 0;
  uint64_t warnings = 0;
  std::string headline;
};

struct MachineInfo {
  std::optional<std::string> model;
  std::optional<std::string> chip;
  std::optional<bool> apple_silicon;
  std::optional<uint64_t> ram_bytes;
  std::optional<std::string> ram;  // "{} GB" in whole GiB; present exactly when ram_bytes is
  std::optional<std::string> macos;
  std::optional<uint64_t> uptime_days;
  std::optional<uint64_t> swap_used_bytes;
  std::optional<bool> low_power_mode;
};

struct LightroomInfo {
  bool installed = false;
  fs::path app_path;
  std::optional<std::string> version;
  std::optional<std::string> minimum_macos;
  std::vector<std::string> architectures;
  bool running = false;
  std::optional<bool> running_under_rosetta;
  std::optional<uint64_t> memory_bytes;
  bool prefs_found = false;
  std::optional<std::string> gpu_setting;
  std::optional<std::string> standard_preview_size;
  std::optional<std::string> discard_1to1_previews;
};

struct CatalogInfo {
  std::optional<CatalogRef> catalog;
  std::optional<uint64_t> size_bytes;
  std::optional<uint64_t> previews_bytes;
  std::optional<uint64_t> smart_previews_bytes;
  std::optional<fs::path> lock_file;
  std::optional<fs::path> wal_file;
  std::optional<std::string> cloud;
};

struct CameraRawCache {
  bool prefs_found = false;
  fs::path path;
  std::optional<double> max_gb;
  uint64_t used_bytes = 0;
};

struct VolumeInfo {
  std::string label;
  fs::path path;
  std::optional<std::string> mount;
  std::optional<uint64_t> free_bytes;
  std::optional<uint64_t> total_bytes;
  std::optional<std::string> free;
  std::optional<double> free_pct;
  std::optional<bool> internal;
  std::optional<bool> solid_state;
  std::optional<std::string> protocol;
  std::optional<std::string> filesystem;
  bool network = false;
};

struct AdobeProcess {
  std::string name;
  uint32_t pid = 0;
  double cpu_pct = 0.0;
  uint64_t memory_bytes = 0;
};

struct AppCrashCount {
  std::string name;
  uint64_t crashes = 0;
  uint64_t hangs = 0;
};

struct CrashSummary {
  uint64_t days = 30;
  uint64_t lightroom = 0;
  uint64_t lightroom_hangs = 0;
  uint64_t other_adobe = 0;
  uint64_t out_of_memory = 0;
  std::vector<AppCrashCount> by_app;
};

struct FindingAction {
  std::string id;     // a fix id that `doctor --fix` accepts
  std::string label;  // the button's text
  std::string kind;   // "reveal" or "trash"
  std::optional<std::string> confirm;
  bool needs_lightroom_closed = false;
};

struct Finding {
  std::string id;
  std::string level;  // "problem", "warning", "info" or "ok"
  std::string title;
  std::string detail;
  std::optional<std::string> fix;
  std::vector<FindingAction> actions;
};

struct Tip {
  std::string id;
  std::string title;
  std::string detail;
  bool relevant = false;
};

struct CheckupReport {
  std::string app;
  std::string version;
  std::string checked_at;
  CheckupSummary summary;
  MachineInfo machine;
  LightroomInfo lightroom;
  CatalogInfo catalog;
  CameraRawCache camera_raw_cache;
  std::vector<VolumeInfo> volumes;
  std::vector<AdobeProcess> adobe_processes;
  CrashSummary crashes;
  std::vector<Finding> findings;
  std::vector<Tip> tips;
  std::string privacy;
};

// What a finished `doctor --fix` returns.
struct FixResult {
  bool ok = true;
  std::string action;
  std::string message;
  std::vector<fs::path> trashed;
};

// The report document: every record's keys in declaration order, absent values as null,
// fractions with their fraction part and non-finite numbers as null. Throws Error
// "path contains invalid UTF-8 characters" (followed by the path with U+FFFD) when
// one of the report's paths is not valid UTF-8; nothing else can fail.
ordered_json checkup_report_json(const CheckupReport& report);

// The terminal form, without the final line feed.
std::string checkup_report_text(const CheckupReport& report);

// "[!!]" for "problem", "[! ]" for "warning", "[i ]" for "info", "[ok]" for any other word.
std::string_view level_marker(std::string_view level);

// {"ok", "action", "message", "trashed"}. The items are already in the Trash when this is
// printed, so a path that is not UTF-8 is shown with U+FFFD rather than failing.
ordered_json fix_result_json(const FixResult& result);

}  // namespace sorvane
