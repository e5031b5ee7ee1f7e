#include "send/send_files.hpp"

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "foundation/error.hpp"
#include "foundation/fd_write.hpp"
#include "foundation/guard.hpp"
#include "foundation/log.hpp"
#include "foundation/media.hpp"
#include "foundation/ordered_work.hpp"
#include "foundation/platform.hpp"
#include "foundation/progress.hpp"
#include "foundation/run_context.hpp"
#include "foundation/run_lock.hpp"
#include "foundation/staging.hpp"
#include "foundation/text.hpp"
#include "send/collect.hpp"
#include "send/deliver.hpp"
#include "send/free_space.hpp"
#include "send/journal.hpp"
#include "send/target.hpp"

namespace sorvane {

namespace {

constexpr const char* kNothingFound =
    "No photos or videos were found in what you sent (JPEG, HEIC, RAW, PNG, TIFF, MOV, MP4; "
    "folders are searched).";
constexpr const char* kAlreadyThere = "already in Lightroom's Auto Import folder";
constexpr const char* kLowOnSpace = "not sent: the Mac ran low on space";
constexpr const char* kWaitingForSend =
    "Waiting for another send to Lightroom to finish...";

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

// A source's real path, or none when it does not resolve. Through the guard, which
// resolves each source folder once rather than per file.
std::optional<fs::path> resolved_source(const Guard& guard, const fs::path& file) {
  try {
    if (file.is_absolute() && ::access(file.c_str(), F_OK) == 0) return guard.resolve(file);
  } catch (const std::exception&) {
  }
  return canonical_path(file);
}

// Files already inside the watched folder (or our own staging) would be sent back into
// Lightroom as duplicates; they are skipped, not copied.
std::vector<fs::path> drop_already_delivered(const std::vector<fs::path>& found,
                                             const SendTarget& target, SendReport& report) {
  const fs::path watched = canonical_path(target.watched_folder).value_or(target.watched_folder);
  std::vector<fs::path> remaining;
  for (const fs::path& file : found) {
    const std::optional<fs::path> real = resolved_source(target.guard, file);
    if (real && (path_inside(*real, watched) || path_inside(*real, target.guard.staging_dir()))) {
      report.skipped.push_back({file, kAlreadyThere});
    } else {
      remaining.push_back(file);
    }
  }
  return remaining;
}

// Moves the batch's staged copies into the watched folder with the journal written first;
// what arrived and what failed goes into the report.
void deliver_batch(const Guard& guard, const SendTarget& target, DeliveryJournal& journal,
                   const std::vector<JournaledItem>& items, SendReport& report) {
  const std::vector<JournaledOutcome> outcomes =
      deliver_journaled(guard, target.watched_dir, journal, items, WithoutJournal::Deliver);
  for (size_t i = 0; i < items.size(); ++i) {
    const JournaledOutcome& outcome = outcomes[i];
    if (outcome.kind == JournaledOutcome::Kind::Delivered) {
      ++report.sent;
      ++report.files_delivered;
      report.delivered.push_back(target.watched_folder / outcome.name);
    } else if (outcome.kind == JournaledOutcome::Kind::Failed) {
      report.failed.push_back({path_text(items[i].staged), std::nullopt, outcome.reason});
    }
  }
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
  plan.pair_up(std::vector<fs::path>(first, last));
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
      outcomes[i].warning = stage_at(guard, spots[i]).warning;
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

// Who a source file is, as the journal keeps it: its resolved path, size and modification
// time. Empty when it cannot be examined.
std::map<std::string, std::string> source_record(const Guard& guard, const fs::path& file) {
  struct stat st;
  const std::optional<fs::path> real = resolved_source(guard, file);
  if (!real || ::stat(real->c_str(), &st) != 0) return {};
  const struct timespec modified = platform::modification_time(st);
  return {{"source", path_text(*real)},
          {"size", std::to_string(st.st_size)},
          {"modified", fmt::format("{}.{:09}", modified.tv_sec, modified.tv_nsec)}};
}

// What stopped sends delivered, as far as they still matter: the entries of `taken` that
// arrived, except those of the sources this run took into account (it sent them again or
// passed them over as delivered) and those that name no source at all.
std::vector<JournalEntry> still_remembered(const TakenOver& taken,
                                           const std::set<std::string>& sources) {
  std::vector<JournalEntry> kept;
  for (const JournalEntry& entry : taken.arrived) {
    const std::optional<std::string> source = record_field(entry, "source");
    if (source && !sources.count(*source)) kept.push_back(entry);
  }
  return kept;
}

// Once a run has ended: its own batch files go (the next send sends what it is given, as
// every send does), and what earlier stopped sends delivered of other sources stays on
// record, in the one file, until a send of those sources takes it into account. The one
// file is written before any file whose entries it keeps goes, and first with the run's
// own deliveries too: a stop while the batch files are being removed must leave a rerun
// every one of them, or it sends again what the removed files spoke for. Never fails:
// what cannot be written or removed now is read again, and settled, by the next run.
void settle_journal(const Guard& guard, const fs::path& support_dir, const TakenOver& taken,
                    const std::set<std::string>& sources, const std::vector<fs::path>& own,
                    std::vector<JournalEntry> own_entries) {
  DeliveryJournal one;
  one.path = delivery_journal_path(support_dir, kSendFilesJournal);
  one.entries = still_remembered(taken, sources);
  const size_t remembered = one.entries.size();
  const bool older_files = !taken.files.empty();
  if (older_files || own.size() > 1) {
    one.entries.insert(one.entries.end(), std::make_move_iterator(own_entries.begin()),
                       std::make_move_iterator(own_entries.end()));
    own_entries = {};
    one.on_disk = true;
    try {
      save_delivery_journal(guard, one);
    } catch (const std::exception&) {
      return;
    }
  }
  for (const fs::path& file : own) ::unlink(file.c_str());
  for (const DeliveryJournal& file : taken.files)
    if (file.path != one.path) ::unlink(file.path.c_str());
  if (!one.on_disk) return;
  one.entries.resize(remembered);
  try {
    save_delivery_journal(guard, one);
  } catch (const std::exception&) {
    // The run's own entries stay on record: a later send of those files passes them over
    // as already there until a send of them settles it.
  }
}

}  // namespace

SendReport send_files(const RunContext& context, const std::vector<fs::path>& items,
                      const SendFilesOptions& options, bool progress) {
  const Settings settings = load_settings(context.support_dir);
  const PairPolicy policy = options.pair.value_or(settings.pair_policy);
  const SendTarget target = send_target(context, settings, options.force ? Force::Yes : Force::No);
  const Guard& guard = target.guard;
  // A second send waits for the first: both would keep their record in the one journal.
  std::optional<RunLock> lock;
  if (!options.dry_run)
    lock.emplace(RunLock::wait(guard, send_files_lock_path(context), [&] {
      append_log(context.log_file, LogLevel::Info, "send waits for another send to finish");
      emit_progress(progress, {"copy", 0, 0, kWaitingForSend});
      // Someone at a terminal asked for no events, but a silent wait looks like a hang.
      if (!progress) (void)write_all(STDERR_FILENO, std::string(kWaitingForSend) + "\n");
    }));
  // Before the sweeps: a staging folder of the stopped run still tells what it moved.
  const TakenOver taken =
      take_over_journal(guard, context.support_dir, kSendFilesJournal, target.watched_dir,
                        options.dry_run ? Crossings::Leave : Crossings::Settle);
  std::set<std::map<std::string, std::string>> delivered_before;
  for (const JournalEntry& entry : taken.arrived) delivered_before.insert(entry.record);
  uint64_t next_batch = next_journal_batch(taken.files, context.support_dir, kSendFilesJournal);
  sweep_staging_outside_journals(guard, context.support_dir);
  sweep_stale_partials(guard, target.watched_dir, std::time(nullptr));

  FileCollection collection = collect_items(items);
  SendReport report;
  report.dry_run = options.dry_run;
  report.destination = destination_of(target);
  report.skipped = std::move(collection.skipped);
  // Whatever was named but left out is the likely reason (a typo, an unreadable folder).
  if (collection.found.empty()) throw Error(kNothingFound + skipped_sentence(report.skipped));

  const std::vector<fs::path> remaining = drop_already_delivered(collection.found, target, report);
  PairSplit split = apply_pair_policy(remaining, policy);
  // After the pair policy, which must see both halves of a pair to keep the same one.
  std::vector<fs::path> kept;
  std::set<std::string> sources;  // of this run, when earlier deliveries are on record
  for (const fs::path& file : split.kept) {
    if (delivered_before.empty()) {
      kept.push_back(file);
      continue;
    }
    std::map<std::string, std::string> record = source_record(guard, file);
    if (auto source = record.find("source"); source != record.end()) sources.insert(source->second);
    if (delivered_before.count(record)) {
      report.skipped.push_back({file, kAlreadyThere});
    } else {
      kept.push_back(file);
    }
  }
  std::vector<fs::path> own_journal_files;
  std::vector<JournalEntry> own_entries;  // what the recorded batches delivered
  bool all_recorded = true;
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
      std::vector<JournaledItem> items;
      for (const auto& [source, copy] : copies) {
        struct stat st;
        if (::stat(copy.c_str(), &st) == 0) {
          items.push_back({copy, source_record(guard, source), {}});
        } else {
          report.failed.push_back({path_text(source), std::nullopt, kStagedCopyVanished});
        }
      }
      DeliveryJournal journal;
      journal.path =
          delivery_journal_batch_path(context.support_dir, kSendFilesJournal, next_batch++);
      own_journal_files.push_back(journal.path);
      deliver_batch(guard, target, journal, items, report);
      // The journal is this command's only record of what arrived: until it says so, the
      // emptied staging folder is what tells a rerun that these files were moved.
      bool recorded = false;
      try {
        save_delivery_journal(guard, journal);
        recorded = true;
      } catch (const std::exception& e) {
        append_log(context.log_file, LogLevel::Error,
                   "couldn't save the record of this send: " + outermost_message(e));
      }
      if (recorded) {
        remove_staged(guard, staging);
        own_entries.insert(own_entries.end(), journal.entries.begin(), journal.entries.end());
      }
      all_recorded = all_recorded && recorded;

      done += size;
      emit_progress(progress, {"copy", done, total, fmt::format("{} of {} sent", done, total)});
      remaining_bytes -= std::min(remaining_bytes, batch_bytes);
    }
  }
  // A batch left unrecorded keeps every file: its staging folder alone tells a rerun what
  // it moved.
  if (!options.dry_run && all_recorded)
    settle_journal(guard, context.support_dir, taken, sources, own_journal_files,
                   std::move(own_entries));
  send_summary(report, context.log_file, "files");
  return report;
}

fs::path send_files_lock_path(const RunContext& context) {
  return context.support_dir / "send-files.lock";
}

}  // namespace sorvane
