#pragma once
// The result of send-files and send-photos: counts, skipped and failed items, where the
// copies went, and one message sentence for the user.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_output.hpp"
#include "send/target.hpp"

namespace sorvane {

namespace fs = std::filesystem;

struct FailedItem {
  std::string name;               // send-files: the source file, or the staged copy
  std::optional<std::string> id;  // send-photos: the Photos identifier
  std::string reason;
};

struct SkippedItem {
  fs::path path;  // as named on the command line or as found while searching
  std::string reason;
};

struct SendReport {
  bool ok = true;  // set by send_summary: no item failed
  bool dry_run = false;
  uint64_t requested = 0;
  uint64_t skipped_already_sent = 0;
  uint64_t sent = 0;
  uint64_t files_delivered = 0;
  uint64_t favorites_rated = 0;
  uint64_t dropped_by_pair_policy = 0;
  std::vector<std::string> metadata_failures;
  std::vector<FailedItem> failed;    // in the order they failed
  std::vector<SkippedItem> skipped;  // in the order they were met
  uint64_t estimate_bytes = 0;
  Destination destination;
  std::vector<fs::path> delivered;  // final paths in the watched folder, in delivery order
  std::string message;              // set by send_summary
};

// Sets `ok` and `message` from the other fields, then logs "{noun}: {message}" (INFO when
// ok, else ERROR) and one "not sent: {name} ({reason})" ERROR line per failed item.
// `noun` is "files" or "photos". Call exactly once, last, on every path that returns a
// report. Never fails.
void send_summary(SendReport& report, const fs::path& log_file, std::string_view noun);

// The report document, every key always present, in the record's field order.
ordered_json send_report_json(const SendReport& report);

// How many skipped items the text forms name one by one; the rest are counted.
inline constexpr size_t kSkippedListed = 20;

// The text form: the message, then "\n  - {name}: {reason}" per failed item, then the
// same per skipped item (the first kSkippedListed, then "\n  - and {n} more"), without the
// final line feed (print_text adds it).
std::string send_report_text(const SendReport& report);

// What a one-line error says about the skipped items, to follow its sentence:
// " Skipped: {path} ({reason}); ...; and {n} more." with the first kSkippedListed named.
// Empty when nothing was skipped.
std::string skipped_sentence(const std::vector<SkippedItem>& skipped);

}  // namespace sorvane
