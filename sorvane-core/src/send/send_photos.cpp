#include "send/send_photos.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>

#include "foundation/clock.hpp"
#include "foundation/error.hpp"
#include "foundation/guard.hpp"
#include "foundation/log.hpp"
#include "foundation/media.hpp"
#include "foundation/progress.hpp"
#include "foundation/run_context.hpp"
#include "foundation/run_lock.hpp"
#include "foundation/staging.hpp"
#include "foundation/stop_signals.hpp"
#include "foundation/text.hpp"
#include "send/deliver.hpp"
#include "send/exiftool.hpp"
#include "send/free_space.hpp"
#include "send/journal.hpp"
#include "send/photos.hpp"
#include "send/photos_export.hpp"
#include "send/photos_ledger.hpp"
#include "send/target.hpp"

namespace sorvane {

namespace {

constexpr const char* kNothingSelected =
    "Nothing is selected in Photos. Click the photos you want (Command-A selects all), then "
    "try again.";
constexpr const char* kLowOnSpace = "not sent: the Mac ran low on space";
constexpr const char* kSendRunning =
    "Another send from Photos is running. Wait for it to finish, then try again.";

bool has_failed_entry(const SendReport& report, const std::string& id) {
  return std::any_of(report.failed.begin(), report.failed.end(),
                     [&](const FailedItem& f) { return f.id && *f.id == id; });
}

// A dropped file lives in staging only; deleting it never reaches beyond.
void delete_staged_file(const Guard& guard, const fs::path& file) {
  // The path returned by the check is the one unlinked, not the argument. A file already gone
  // (ENOENT) counts as removed; any other failure throws and ends the batch.
  fs::path resolved = check_in_staging(guard, file);
  if (::unlink(resolved.c_str()) != 0 && errno != ENOENT)
    throw Error::from_errno(errno, "can't remove " + path_text(file));
}

// One metadata job with the photo it is for, and the staged file it describes.
struct PhotoJob {
  MetadataJob job;
  size_t photo;
  fs::path file;
};

void add_metadata_jobs(const PhotoItem& photo, size_t position, const std::vector<fs::path>& files,
                       std::vector<PhotoJob>& jobs) {
  MetadataFields fields = photo_metadata(photo);
  if (fields.empty()) return;
  for (const fs::path& file : files) {
    std::optional<FileKind> kind = media_kind(file);
    if (!kind) continue;
    switch (*kind) {
      case FileKind::Raw: {
        // A sidecar the export brought is the photo's own: the fields go into it, beside
        // what it holds, and it travels with the photo as any sidecar does.
        if (std::optional<fs::path> own = xmp_sidecar(file)) {
          jobs.push_back({{MetadataTarget::in_place(*own), fields}, position, file});
          break;
        }
        fs::path sidecar = file;
        sidecar.replace_extension("xmp");
        jobs.push_back({{MetadataTarget::sidecar(file, sidecar), fields}, position, file});
        break;
      }
      case FileKind::Dng:
      case FileKind::Jpeg:
      case FileKind::Heic:
      case FileKind::Tiff:
      case FileKind::Png:
        jobs.push_back({{MetadataTarget::in_place(file), fields}, position, file});
        break;
      case FileKind::OtherImage:
      case FileKind::Video:
        break;
    }
  }
}

// Holds references, so what send_photos passes in must outlive it. It is filled by position there,
// so the order of the fields matters.
struct RunState {
  const RunContext& context;
  const SendPhotosOptions& options;
  const SendTarget& target;
  SendReport& report;
  SentPhotosLedger& ledger;
  DeliveryJournal& journal;
  // From the first delivery of a batch until its ledger is saved.
  std::optional<StopSignalHold> delivering;
  // The batch's staging folders, removed once its ledger is saved: until then, what is
  // gone from them tells a rerun what was moved, even once Lightroom has taken it away.
  std::vector<fs::path> staging_folders;
};

// Steps C to G of one batch; any error leaves the rest of the batch undone.
void run_batch(RunState& run, const std::vector<PhotoItem>& batch) {
  const RunContext& context = run.context;
  const Guard& guard = run.target.guard;
  SendReport& report = run.report;

  BatchExport exported =
      export_batch(context, guard, batch, run.options.originals ? Originals::Yes : Originals::No);
  std::vector<bool> failed(batch.size(), false);
  for (size_t position : exported.failed) failed[position] = true;
  for (FailedItem& item : exported.failures) report.failed.push_back(std::move(item));
  std::vector<std::vector<fs::path>>& files = exported.match.photo_files;

  for (size_t i = 0; i < batch.size(); ++i) {
    if (failed[i] || files[i].empty()) continue;
    PairSplit split = apply_pair_policy(files[i], run.options.pair);
    for (const fs::path& dropped : split.dropped) delete_staged_file(guard, dropped);
    report.dropped_by_pair_policy += split.dropped.size();
    files[i] = std::move(split.kept);
  }

  // The photos whose favorite rating was written into one of their files.
  std::vector<bool> rated(batch.size(), false);
  if (run.options.carry_metadata) {
    std::vector<PhotoJob> photo_jobs;
    for (size_t i = 0; i < batch.size(); ++i)
      if (!failed[i]) add_metadata_jobs(batch[i], i, files[i], photo_jobs);
    std::vector<MetadataJob> jobs;
    for (const PhotoJob& j : photo_jobs) jobs.push_back(j.job);
    // A failure is told by the photo's file, not by where its copy waits in staging.
    auto photo_name = [](const PhotoJob& j) { return path_text(j.file.filename()); };
    try {
      MetadataOutcome outcome =
          write_metadata(context, guard, exported.staging_folders.front(), jobs);
      std::map<fs::path, std::string> failures;
      for (const MetadataFailure& f : outcome.failures) failures.emplace(f.target, f.reason);
      for (const PhotoJob& j : photo_jobs) {
        auto failure = failures.find(j.job.target.target_path());
        if (failure != failures.end()) {
          // ExifTool ends its line with the file it wrote, which is the staged one.
          std::string reason = failure->second;
          const std::string tail = " - " + path_text(j.job.target.target_path());
          if (reason.ends_with(tail)) reason.resize(reason.size() - tail.size());
          report.metadata_failures.push_back(photo_name(j) + ": " + reason);
        } else if (j.job.fields.rating) {
          rated[j.photo] = true;
        }
      }
    } catch (const Error& e) {
      append_log(context.log_file, LogLevel::Warn, "metadata skipped: " + e.one_line());
      for (const PhotoJob& j : photo_jobs)
        report.metadata_failures.push_back(photo_name(j) + ": " + e.one_line());
    }
  }

  // Every file's name in the watched folder is written down before any of them moves. A
  // stop asked for from here on waits until the delivered photos are saved in the ledger,
  // so a rerun does not send them again; it comes between photos, never inside one.
  std::vector<JournaledItem> items;
  std::vector<size_t> photo_of;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (failed[i]) continue;
    const PhotoItem& photo = batch[i];
    std::map<std::string, std::string> record{
        {"id", photo.id}, {"filename", photo.filename}, {"sent_at", local_timestamp_now()}};
    if (run.target.catalog) record["catalog"] = run.target.catalog->name;
    for (const fs::path& file : files[i]) {
      items.push_back({file, record, {}, i});
      photo_of.push_back(i);
    }
  }
  run.delivering.emplace();
  const std::vector<JournaledOutcome> outcomes = deliver_journaled(
      guard, run.target.watched_dir, run.journal, items, WithoutJournal::Refuse, [&](size_t k) {
        return (k == 0 || photo_of[k - 1] != photo_of[k]) && run.delivering->stop_requested();
      });
  for (size_t k = 0; k < items.size();) {
    const size_t i = photo_of[k];
    const PhotoItem& photo = batch[i];
    PhotoSent entry;
    for (; k < items.size() && photo_of[k] == i; ++k) {
      if (outcomes[k].kind == JournaledOutcome::Kind::Failed)
        report.failed.push_back({path_text(items[k].staged.filename()), photo.id,
                                 outcomes[k].reason});
      if (outcomes[k].kind == JournaledOutcome::Kind::Delivered) {
        entry.delivered.push_back(outcomes[k].name);
        report.delivered.push_back(run.target.watched_folder / outcomes[k].name);
      }
    }
    if (entry.delivered.empty()) continue;
    ++report.sent;
    report.files_delivered += entry.delivered.size();
    if (rated[i]) ++report.favorites_rated;
    entry.sent_at = local_timestamp_now();
    entry.filename = photo.filename;
    if (run.target.catalog) entry.catalog = run.target.catalog->name;
    run.ledger.entries[photo.id] = std::move(entry);
  }

  run.staging_folders.insert(run.staging_folders.end(), exported.staging_folders.begin(),
                            exported.staging_folders.end());
}

// Never fails: a staging folder left behind is swept by a later run.
void remove_staging_folders(const Guard& guard, const fs::path& log_file,
                            std::vector<fs::path>& folders) {
  for (const fs::path& folder : folders) {
    try {
      remove_staged(guard, folder);
    } catch (const std::exception& e) {
      append_log(log_file, LogLevel::Warn, "staging folder left behind: " + outermost_message(e));
    }
  }
  folders.clear();
}

// The photos a stopped run delivered without recording them get their ledger entries,
// the names that arrived in the order they were written down. True when any was added.
bool take_over_arrivals(const std::vector<JournalEntry>& arrived, SentPhotosLedger& ledger) {
  std::map<std::string, PhotoSent> found;
  for (const JournalEntry& entry : arrived) {
    auto field = [&](const char* name) { return record_field(entry, name); };
    const std::optional<std::string> id = field("id");
    if (!id || ledger.entries.count(*id)) continue;
    PhotoSent& photo = found[*id];
    photo.sent_at = field("sent_at").value_or(local_timestamp_now());
    photo.filename = field("filename").value_or("");
    photo.catalog = field("catalog");
    photo.delivered.push_back(entry.name);
  }
  for (auto& [id, photo] : found) ledger.entries[id] = std::move(photo);
  return !found.empty();
}

}  // namespace

// force and plan do not come from the settings and keep their false defaults here.
SendPhotosOptions send_photos_options(const Settings& settings) {
  SendPhotosOptions options;
  options.originals = settings.send_originals;
  options.carry_metadata = settings.carry_metadata;
  options.skip_sent = settings.skip_sent;
  options.pair = settings.pair_policy;
  return options;
}

SendReport send_photos(const RunContext& context, const SendPhotosOptions& options, bool progress) {
  const Settings settings = load_settings(context.support_dir);
  // Held until the run ends, from before the ledger is read: a second send at the same
  // time would export the same photos again and write back its own view of the ledger.
  std::optional<RunLock> lock;
  if (!options.plan)
    lock.emplace(
        RunLock::take(Guard::create(context), sent_photos_lock_path(context), kSendRunning));
  const SendTarget target = send_target(context, settings, options.force ? Force::Yes : Force::No);
  const Guard& guard = target.guard;
  // Before the sweeps: a staging folder of a stopped run still tells what it moved.
  const TakenOver taken =
      take_over_journal(guard, context.support_dir, kPhotosSentJournal, target.watched_dir,
                        options.plan ? Crossings::Leave : Crossings::Settle);
  DeliveryJournal journal;
  journal.path = delivery_journal_path(context.support_dir, kPhotosSentJournal);
  journal.on_disk = !taken.files.empty();
  sweep_staging_outside_journals(guard, context.support_dir);
  sweep_stale_partials(guard, target.watched_dir, std::time(nullptr));

  if (!options.plan)
    append_log(context.log_file, LogLevel::Info,
               fmt::format("send from Photos -> {} ({})", path_text(target.watched_folder),
                           target.catalog_note));

  emit_progress(progress, {"select", 0, 0, "Reading the selection in Photos..."});
  const std::vector<PhotoItem> selection = read_photos_selection(context);
  if (selection.empty()) throw Error(kNothingSelected);
  SentPhotosLedger ledger = read_sent_photos_ledger(context);
  if (take_over_arrivals(taken.arrived, ledger) && !options.plan) {
    try {
      save_sent_photos_ledger(guard, ledger);
      clear_delivery_journal(guard, journal);
    } catch (const Error& e) {
      append_log(context.log_file, LogLevel::Error,
                 "couldn't save the sent-photos record: " + e.one_line());
    }
  } else if (!options.plan) {
    clear_delivery_journal(guard, journal);
  }

  SendReport report;
  report.dry_run = options.plan;
  report.requested = selection.size();
  report.destination = destination_of(target);

  std::vector<PhotoItem> to_send;
  for (const PhotoItem& photo : selection) {
    if (options.skip_sent && ledger.entries.count(photo.id)) {
      ++report.skipped_already_sent;
      continue;
    }
    to_send.push_back(photo);
  }
  const uint64_t n = to_send.size();
  report.estimate_bytes = n * kBytesPerPhoto;
  if (n == 0 || options.plan) {
    send_summary(report, context.log_file, "photos");
    return report;
  }

  check_free_space(context, target.watched_folder, n * kBytesPerPhoto);
  check_free_space(context, guard.staging_dir(),
                   std::min<uint64_t>(n, kExportBatchSize) * kBytesPerPhoto);

  const std::vector<std::vector<PhotoItem>> batches = plan_export_batches(to_send);
  const uint64_t total = n;
  uint64_t done = 0;
  RunState run{context, options, target, report, ledger, journal, std::nullopt, {}};
  for (size_t b = 0; b < batches.size(); ++b) {
    const std::vector<PhotoItem>& batch = batches[b];
    const uint64_t size = batch.size();

    try {
      check_free_space(context, target.watched_folder, (total - done) * kBytesPerPhoto);
    } catch (const Error& shortfall) {
      for (size_t later = b; later < batches.size(); ++later)
        for (const PhotoItem& photo : batches[later])
          if (!has_failed_entry(report, photo.id))
            report.failed.push_back({photo.filename, photo.id, kLowOnSpace});
      send_summary(report, context.log_file, "photos");
      report.message = shortfall.one_line() + " " + report.message;
      return report;
    }

    emit_progress(progress, {"export", done, total,
                             fmt::format("Copying photos {}-{} of {} out of Photos...", done + 1,
                                         done + size, total)});
    try {
      run_batch(run, batch);
    } catch (const Error& e) {
      append_log(context.log_file, LogLevel::Error, "batch failed: " + e.one_line());
      if (const auto* photos_error = dynamic_cast<const PhotosError*>(&e);
          photos_error && photos_error->kind() == PhotosError::Kind::NotPermitted)
        throw;
      for (const PhotoItem& photo : batch)
        report.failed.push_back({photo.filename, photo.id, e.one_line()});
    }

    try {
      save_sent_photos_ledger(guard, ledger);
      // On record now; a failed write leaves them in the journal for the next run. The
      // batch's entries leave the disk before its staged copies do: an entry left naming
      // a copy removed unmoved would be taken for a delivery.
      if (retire_delivery_journal(guard, journal))
        remove_staging_folders(guard, context.log_file, run.staging_folders);
    } catch (const Error& e) {
      append_log(context.log_file, LogLevel::Error,
                 "couldn't save the sent-photos record: " + e.one_line());
    }
    run.delivering.reset();

    done += size;
    emit_progress(progress, {"export", done, total, fmt::format("{} of {} sent", done, total)});
  }
  if (journal.entries.empty()) clear_delivery_journal(guard, journal);
  send_summary(report, context.log_file, "photos");
  return report;
}

}  // namespace sorvane
