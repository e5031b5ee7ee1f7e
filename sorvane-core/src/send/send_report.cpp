/*
 * Turns a finished SendReport into what the user and the log see. send_summary derives `ok` and
 * `message` from the counts and lists, so it runs after they are final and before either output
 * form is built. send_report_json and send_report_text then only read the report, taking `message`
 * as it stands; send_photos puts a shortfall in front of it after the summary, so that text
 * reaches both forms but not the summary's log line. The text form and skipped_sentence share one
 * helper that caps the list of skipped items.
 */
#include "send/send_report.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "foundation/format_size.hpp"
#include "foundation/log.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

std::string first_sentence(const SendReport& report, std::string_view noun) {
  const std::string& note = report.destination.catalog_note;
  if (report.dry_run) {
    // Both counts are unsigned, so a plain subtraction would wrap to a huge number if more were
    // skipped than requested. With 12 requested and 5 skipped this gives 7.
    const uint64_t to_send = report.requested > report.skipped_already_sent
                                 ? report.requested - report.skipped_already_sent
                                 : 0;
    // The note keeps its own period here, since this template adds none after it.
    return fmt::format("Ready to send {} {} (about {}). {}", to_send, noun,
                       format_size(report.estimate_bytes), note);
  }
  // A run where everything failed also lands here and reads "Sent 0 ...", so the sentences below
  // are left for runs with neither a delivery nor a failure.
  if (report.sent > 0 || !report.failed.empty()) {
    // The template ends the sentence itself; a note's own period would double it.
    std::string_view trimmed = note;
    while (trimmed.ends_with('.')) trimmed.remove_suffix(1);
    return fmt::format("Sent {} {} ({} files) to Lightroom's Auto Import folder. {}.", report.sent,
                       noun, report.files_delivered, trimmed);
  }
  if (report.requested == 0) return "Nothing to send.";
  return fmt::format("Nothing new to send: all {} were sent before.", report.requested);
}

}  // namespace

void send_summary(SendReport& report, const fs::path& log_file, std::string_view noun) {
  // Metadata failures don't count against `ok`: those photos were still sent, and the summary is
  // logged as INFO.
  report.ok = report.failed.empty();
  std::string message = first_sentence(report, noun);
  // With nothing sent and nothing failed, the first sentence already tells of the earlier sends.
  if (!report.dry_run && report.sent > 0 && report.skipped_already_sent > 0)
    message +=
        fmt::format(" {} were skipped because they were sent before.", report.skipped_already_sent);
  if (report.favorites_rated > 0)
    message += fmt::format(" {} favorites arrive with 5 stars.", report.favorites_rated);
  if (!report.failed.empty())
    message += fmt::format(" {} could not be sent; see the list.", report.failed.size());
  if (!report.metadata_failures.empty())
    message +=
        fmt::format(" Ratings/keywords couldn't be added to {} files (the photos were still sent).",
                    report.metadata_failures.size());
  if (!report.dry_run && report.files_delivered > 0 && !report.destination.lightroom_running)
    message +=
        " Lightroom isn't open right now: the photos are waiting safely and come in when you "
        "open it.";
  report.message = std::move(message);

  append_log(log_file, report.ok ? LogLevel::Info : LogLevel::Error,
             fmt::format("{}: {}", noun, report.message));
  for (const FailedItem& item : report.failed)
    append_log(log_file, LogLevel::Error, fmt::format("not sent: {} ({})", item.name, item.reason));
}

ordered_json send_report_json(const SendReport& report) {
  ordered_json failed = ordered_json::array();
  for (const FailedItem& item : report.failed) {
    ordered_json entry;
    entry["name"] = item.name;
    // An item without an id gets null, so the key is present in each entry.
    entry["id"] = item.id ? ordered_json(*item.id) : ordered_json(nullptr);
    entry["reason"] = item.reason;
    failed.push_back(std::move(entry));
  }
  ordered_json skipped = ordered_json::array();
  for (const SkippedItem& item : report.skipped) {
    ordered_json entry;
    entry["path"] = path_text(item.path);
    entry["reason"] = item.reason;
    skipped.push_back(std::move(entry));
  }
  ordered_json delivered = ordered_json::array();
  for (const fs::path& path : report.delivered) delivered.push_back(path_text(path));

  // ordered_json keeps insertion order, so the order of these assignments is the order of the keys
  // in the output.
  ordered_json doc;
  doc["ok"] = report.ok;
  doc["dry_run"] = report.dry_run;
  doc["requested"] = report.requested;
  doc["skipped_already_sent"] = report.skipped_already_sent;
  doc["sent"] = report.sent;
  doc["files_delivered"] = report.files_delivered;
  doc["favorites_rated"] = report.favorites_rated;
  doc["dropped_by_pair_policy"] = report.dropped_by_pair_policy;
  doc["metadata_failures"] = report.metadata_failures;
  doc["failed"] = std::move(failed);
  doc["skipped"] = std::move(skipped);
  doc["estimate_bytes"] = report.estimate_bytes;
  doc["destination"] = destination_json(report.destination);
  doc["delivered"] = std::move(delivered);
  doc["message"] = report.message;
  return doc;
}

namespace {

// The first kSkippedListed skipped items, each in the `item` form (path, reason), then the
// `more` form with the number of the rest.
std::string skipped_list(const std::vector<SkippedItem>& skipped, const char* item,
                         const char* more) {
  // With 23 skipped items, 20 are named and the `more` form gets 3; with 20 or fewer it is left
  // out.
  const size_t listed = std::min(skipped.size(), kSkippedListed);
  std::string text;
  // The forms arrive as parameters, which fmt can't check at compile time, hence fmt::runtime.
  // `item` must fit two arguments and `more` one, or formatting throws.
  for (size_t i = 0; i < listed; ++i)
    text += fmt::format(fmt::runtime(item), path_text(skipped[i].path), skipped[i].reason);
  if (skipped.size() > listed) text += fmt::format(fmt::runtime(more), skipped.size() - listed);
  return text;
}

}  // namespace

std::string send_report_text(const SendReport& report) {
  std::string text = report.message;
  for (const FailedItem& item : report.failed)
    text += fmt::format("\n  - {}: {}", item.name, item.reason);
  return text + skipped_list(report.skipped, "\n  - {}: {}", "\n  - and {} more");
}

std::string skipped_sentence(const std::vector<SkippedItem>& skipped) {
  // This return also guards the substr(2) below, which would throw on an empty list text. The 2 is
  // the length of "; ", so the item form must keep starting with a separator of that length: ";
  // a.txt (empty)" becomes " Skipped: a.txt (empty).".
  if (skipped.empty()) return {};
  // Each item comes with its separator; the first one's gives way to the heading.
  return " Skipped: " + skipped_list(skipped, "; {} ({})", "; and {} more").substr(2) + ".";
}

}  // namespace sorvane
