#include "send/send_files.hpp"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "foundation/error.hpp"
#include "foundation/guard.hpp"
#include "foundation/log.hpp"
#include "foundation/media.hpp"
#include "foundation/ordered_work.hpp"
#include "foundation/progress.hpp"
#include "foundation/run_context.hpp"
#include "foundation/staging.hpp"
#include "foundation/text.hpp"
#include "send/collect.hpp"
#include "send/deliver.hpp"
#include "send/free_space.hpp"
#include "send/target.hpp"

namespace sorvane {

namespace {

constexpr const char* kNothingFound =
    "No photos or videos were found in what you sent (JPEG, HEIC, RAW, PNG, TIFF, MOV, MP4; "
    "folders are searched).";
constexpr const char* kAlreadyThere = "already in Lightroom's Auto Import folder";
constexpr const char* kLowOnSpace = "not sent: the Mac ran low on space";
constexpr const char* kCopyVanished = "its copy in the staging folder disappeared before delivery";

std::optional<fs::path> canonical_path(const fs::path& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return fs::path(resolved.get());
}

// Size following links; a file that cannot be examined adds nothing.
uint64_t size_or_zero(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// The bytes the files bring into the watched folder, sidecars included.
uint64_t total_size(std::vector<fs::path>::const_iterator first,
                    std::vector<fs::path>::const_iterator last) {
  uint64_t sum = 0;
  for (auto it = first; it != last; ++it) {
    sum += size_or_zero(*it);
    if (std::optional<fs::path> sidecar = xmp_sidecar(*it)) sum += size_or_zero(*sidecar);
  }
  return sum;
}

// Files already inside the watched folder (or our own staging) would be sent back into
// Lightroom as duplicates; they are skipped, not copied.
std::vector<fs::path> drop_already_delivered(const std::vector<fs::path>& found,
                                             const SendTarget& target, SendReport& report) {
  const fs::path watched = canonical_path(target.watched_folder).value_or(target.watched_folder);
  std::vector<fs::path> remaining;
  for (const fs::path& file : found) {
    // Through the guard, which resolves each source folder once rather than per file.
    std::optional<fs::path> real;
    try {
      if (file.is_absolute() && ::access(file.c_str(), F_OK) == 0) real = target.guard.resolve(file);
    } catch (const std::exception&) {
    }
    if (!real) real = canonical_path(file);
    if (real && (path_inside(*real, watched) || path_inside(*real, target.guard.staging_dir()))) {
      report.skipped.push_back({file, kAlreadyThere});
    } else {
      remaining.push_back(file);
    }
  }
  return remaining;
}

// Copies the batch's files into `staging` side by side, a few at a time; what the copies
// leave (the list of copies, failures in the report, log lines) comes in the files' order.
void stage_batch(const Guard& guard, const fs::path& log_file,
                 std::vector<fs::path>::const_iterator first,
                 std::vector<fs::path>::const_iterator last, const fs::path& staging,
                 std::vector<std::pair<fs::path, fs::path>>& copies, SendReport& report) {
  struct Outcome {
    std::optional<std::string> warning;
    std::optional<std::string> error;
  };
  StagingPlan plan(staging);
  std::vector<StagingSpot> spots;
  for (auto it = first; it != last; ++it) spots.push_back(plan.place(*it));
  std::vector<Outcome> outcomes(spots.size());
  std::optional<std::string> no_subfolder;
  try {
    for (const fs::path& folder : plan.subfolders()) guard.ensure_dir(folder);
  } catch (const std::exception& e) {
    no_subfolder = e.what();
  }
  OrderedWork work;
  work.count = spots.size();
  work.work = [&](size_t i) {
    try {
      if (no_subfolder && spots[i].staged.parent_path() != staging) throw Error(*no_subfolder);
      outcomes[i].warning = stage_at(guard, spots[i]);
    } catch (const std::exception& e) {
      outcomes[i].error = e.what();
    }
  };
  work.finish = [&](size_t i) {
    if (outcomes[i].warning) append_log(log_file, LogLevel::Warn, *outcomes[i].warning);
    if (outcomes[i].error) {
      report.failed.push_back({path_text(spots[i].file), std::nullopt,
                               fmt::format("couldn't read it: {}", *outcomes[i].error)});
    } else {
      copies.emplace_back(spots[i].file, spots[i].staged);
    }
  };
  run_ordered(work, copy_workers());
}

}  // namespace

SendReport send_files(const RunContext& context, const std::vector<fs::path>& items,
                      const SendFilesOptions& options, bool progress) {
  const Settings settings = load_settings(context.support_dir);
  const PairPolicy policy = options.pair.value_or(settings.pair_policy);
  const SendTarget target = send_target(context, settings, options.force ? Force::Yes : Force::No);
  const Guard& guard = target.guard;
  sweep_stale_staging(guard);
  sweep_stale_partials(guard, target.watched_folder);

  FileCollection collection = collect_items(items);
  SendReport report;
  report.dry_run = options.dry_run;
  report.destination = destination_of(target);
  report.skipped = std::move(collection.skipped);
  if (collection.found.empty()) throw Error(kNothingFound);

  const std::vector<fs::path> remaining = drop_already_delivered(collection.found, target, report);
  PairSplit split = apply_pair_policy(remaining, policy);
  const std::vector<fs::path>& kept = split.kept;
  report.requested = kept.size();
  report.dropped_by_pair_policy = split.dropped.size();
  report.estimate_bytes = total_size(kept.begin(), kept.end());

  if (!options.dry_run && !kept.empty()) {
    append_log(context.log_file, LogLevel::Info,
               fmt::format("send {} files -> {} ({})", kept.size(),
                           path_text(target.watched_folder), target.catalog_note));
    check_free_space(context, target.watched_folder, report.estimate_bytes);

    const uint64_t total = kept.size();
    uint64_t done = 0;
    uint64_t remaining_bytes = report.estimate_bytes;
    while (done < total) {
      const auto first = kept.begin() + static_cast<std::ptrdiff_t>(done);
      const uint64_t size = std::min<uint64_t>(kSendBatchSize, total - done);
      const auto last = first + static_cast<std::ptrdiff_t>(size);
      const uint64_t batch_bytes = total_size(first, last);

      try {
        check_free_space(context, target.watched_folder, remaining_bytes);
      } catch (const Error& shortfall) {
        for (auto it = first; it != kept.end(); ++it)
          report.failed.push_back({path_text(*it), std::nullopt, kLowOnSpace});
        send_summary(report, context.log_file, "files");
        report.message = shortfall.one_line() + " " + report.message;
        return report;
      }

      emit_progress(progress,
                    {"copy", done, total,
                     fmt::format("Copying {}-{} of {}...", done + 1, done + size, total)});
      const fs::path staging = new_staging_folder(guard, "files");
      std::vector<std::pair<fs::path, fs::path>> copies;  // source, staged copy
      stage_batch(guard, context.log_file, first, last, staging, copies, report);
      // Delivery passes over a copy that is gone; that file was not sent, and the report
      // must say so instead of coming out ok.
      std::vector<fs::path> staged;
      for (const auto& [source, copy] : copies) {
        struct stat st;
        if (::stat(copy.c_str(), &st) == 0) {
          staged.push_back(copy);
        } else {
          report.failed.push_back({path_text(source), std::nullopt, kCopyVanished});
        }
      }
      DeliveryResult delivery = deliver_staged(guard, staged, target.watched_folder);
      report.sent += delivery.delivered.size();
      report.files_delivered += delivery.delivered.size();
      for (fs::path& path : delivery.delivered) report.delivered.push_back(std::move(path));
      for (const DeliveryFailure& failure : delivery.failures)
        report.failed.push_back({path_text(failure.staged), std::nullopt, failure.reason});
      remove_staged(guard, staging);

      done += size;
      emit_progress(progress, {"copy", done, total, fmt::format("{} of {} sent", done, total)});
      remaining_bytes -= std::min(remaining_bytes, batch_bytes);
    }
  }
  send_summary(report, context.log_file, "files");
  return report;
}

}  // namespace sorvane
