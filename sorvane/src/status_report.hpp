#pragma once
// The status command's report: is everything ready to send photos to Lightroom Classic?
// Gathering only reads; it never fails (what goes wrong becomes an issue).

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cards/cards.hpp"
#include "foundation/json_output.hpp"
#include "foundation/lightroom.hpp"
#include "foundation/run_context.hpp"
#include "foundation/watched_folder.hpp"

namespace sorvane {

struct FreeSpace {
  fs::path path;  // the path that was measured
  uint64_t free_bytes = 0;
  std::string free;  // byte-size text
};

struct Issue {
  std::string level;  // "error", "warning" or "info"
  std::string message;
  std::optional<std::string> fix;
};

struct StatusReport {
  std::string app = "VEK Kestrune";
  std::string version = SORVANE_VERSION;
  bool lightroom_running = false;
  bool lightroom_prefs_found = false;
  std::optional<CatalogRef> catalog;
  WatchedFolderStatus watched;
  std::vector<CardSummary> cards;
  std::optional<FreeSpace> free_space;
  bool stop_photos_on_card = false;
  bool exiftool = false;
  bool ready = false;  // no issue has level "error"
  std::vector<Issue> issues;
};

// Gathers the report; `now` is the time waiting photos are measured against.
StatusReport gather_status(const RunContext& context, const std::timespec& now);

// The record in field order; absent values are null.
ordered_json status_json(const StatusReport& report);
// The text form, without the final line feed.
std::string status_text(const StatusReport& report);

}  // namespace sorvane
