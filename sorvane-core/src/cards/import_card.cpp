#include "cards/import_card.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fmt/format.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "cards/card_ledger.hpp"
#include "cards/cards.hpp"
#include "foundation/clock.hpp"
#include "foundation/file_digest.hpp"
#include "foundation/folder_listing.hpp"
#include "foundation/format_size.hpp"
#include "foundation/guard.hpp"
#include "foundation/log.hpp"
#include "foundation/media.hpp"
#include "foundation/ordered_work.hpp"
#include "foundation/platform.hpp"
#include "foundation/progress.hpp"
#include "foundation/run_context.hpp"
#include "foundation/run_lock.hpp"
#include "foundation/staging.hpp"
#include "foundation/stop_signals.hpp"
#include "foundation/text.hpp"
#include "send/deliver.hpp"
#include "send/free_space.hpp"
#include "send/journal.hpp"

namespace sorvane {

namespace {

constexpr size_t kSendBatch = 100;
constexpr size_t kSpaceCheckEvery = 25;
// A backup-only run writes its rows after this many verified copies, or an eighth of the
// ledger's rows when that is more (and at its end): each write replaces the whole ledger,
// so a fixed step would make a long run's time grow with the square of its files. What
// an interruption leaves unrecorded is found again by the next run, by its hash.
constexpr size_t kBackupRowsPerWrite = 100;

size_t backup_rows_per_write(size_t ledger_rows) {
  return std::max(kBackupRowsPerWrite, ledger_rows / 8);
}

// Dated folders held open at once: a card used for a year has hundreds of days, more
// than the descriptors a process may hold on a Mac (256 by default).
constexpr size_t kOpenDatedFolders = 4;

// Descriptors a run holds at most beside its copies: the standard streams, the lock, the
// log, a free-space program's pipes, the ledger, the backup folder, the dated folders held
// open and those whose names await their flush.
constexpr size_t kDescriptorsBeside = 24;
// And each copy under way: the card file (read twice to compare bytes), the copy, its
// read-back, and its dated folder once no longer held open.
constexpr size_t kDescriptorsPerCopy = 4;

// How many copies may run side by side within the process's limit on open files; an
// Error before anything is written when not even one may.
size_t copies_within_descriptor_limit() {
  struct rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return copy_workers();
  const size_t allowed = static_cast<size_t>(limit.rlim_cur);
  const size_t needed = kDescriptorsBeside + kDescriptorsPerCopy;
  if (allowed < needed)
    throw Error(fmt::format(
        "This import needs at least {} files open at once, and only {} are allowed (ulimit -n). "
        "Raise the limit and try again.",
        needed, allowed));
  return std::clamp<size_t>((allowed - kDescriptorsBeside) / kDescriptorsPerCopy, 1,
                            copy_workers());
}

constexpr const char* kImportRunning =
    "Another import from a camera card is running. Wait for it to finish, then try again.";

struct VerifiedBackup {
  fs::path path;
  std::string sha256;
};

bool filter_keeps(CardFilter filter, FileKind kind) {
  switch (filter) {
    case CardFilter::Raw:
      return kind == FileKind::Raw || kind == FileKind::Dng;
    case CardFilter::RawJpeg:
      return kind != FileKind::Video;
    case CardFilter::All:
      return true;
  }
  return true;
}

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the card really is, and a way to tell whether a file we are about to call a
// backup copy is in fact a file on the card (a link or folder leading back onto it).
class CardPlace {
 public:
  explicit CardPlace(const fs::path& card) : resolved_(canonical_or_none(card)) {
    struct stat root{}, parent{};
    if (::stat(card.c_str(), &root) != 0) return;
    root_ = root;
    // A card is a volume of its own (always, on a Mac): then everything on its device is on
    // the card, whichever path reaches it. A card that is a plain folder has no such device.
    if (::stat(card.parent_path().c_str(), &parent) == 0 && parent.st_dev != root.st_dev)
      volume_ = root.st_dev;
  }
  const std::optional<fs::path>& resolved() const { return resolved_; }
  std::optional<dev_t> volume_device() const { return volume_; }

  // True when the opened file or folder of this status is on the card: on the card's own
  // volume, the card folder itself, or the card file `card_file` under another name.
  bool holds_opened(const struct stat& st, const fs::path& card_file = {}) const {
    if (volume_ && st.st_dev == *volume_) return true;
    if (root_ && same_file(st, *root_)) return true;
    struct stat c{};
    return !card_file.empty() && ::stat(card_file.c_str(), &c) == 0 && same_file(st, c);
  }

  // True when `copy` lies on the card, or is the very file `card_file` under another name.
  bool holds(const fs::path& copy, const fs::path& card_file) const {
    struct stat a{}, b{};
    if (::stat(copy.c_str(), &a) == 0 && ::stat(card_file.c_str(), &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino)
      return true;
    if (resolved_) {
      if (auto c = canonical_or_none(copy); c && path_inside(*c, *resolved_)) return true;
    }
    return false;
  }

 private:
  std::optional<fs::path> resolved_;
  std::optional<struct stat> root_;
  std::optional<dev_t> volume_;
};

// The device of the folder `path` would be created in: its own, or its nearest existing
// ancestor's.
std::optional<dev_t> device_of(fs::path path) {
  for (;;) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return st.st_dev;
    if (!path.has_relative_path()) return std::nullopt;
    path = path.parent_path();
  }
}

// A regular file (links followed) of exactly `size` bytes.
bool regular_file_of_size(const fs::path& p, uint64_t size) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_size) == size;
}

// The name a card sidecar's backup copy takes: the stem of its photo's copy, with the
// sidecar's own extension.
std::string sidecar_copy_name(const std::string& copy_name, const fs::path& card_sidecar) {
  return fs::path(copy_name).stem().native() + card_sidecar.extension().native();
}

std::string dated_folder_name(int64_t modified) {
  std::string day = format_local_time("%Y-%m-%d", static_cast<std::time_t>(modified));
  return day.empty() ? "undated" : day;
}

// A name dated_folder_name gives.
bool is_dated_folder_name(const std::string& name) {
  if (name == "undated") return true;
  if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// Names that numbering could make equal ("IMG_1.CR3", "img_1-2.cr3") share one family:
// the name lower-cased, with any "-<digits>" at the end of its stem removed.
std::string name_family(const std::string& name) {
  const std::string lower = unicode_lower(name);
  const size_t dot = lower.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? lower : lower.substr(0, dot);
  const std::string extension = stem.size() == lower.size() ? "" : lower.substr(stem.size());
  for (;;) {
    const size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash + 1 == stem.size() ||
        stem.find_first_not_of("0123456789", dash + 1) != std::string::npos)
      break;
    stem.resize(dash);
  }
  return stem + extension;
}

// The names among `listed` (names of one family) that are numbered forms of `name`
// ("IMG_0001.CR3", "IMG_0001-2.CR3", ...), compared without regard to case as the folder
// may, in the order of their numbers.
std::vector<std::string> numbered_forms_among(const std::vector<std::string>& listed,
                                              const std::string& name) {
  const std::string lower = unicode_lower(name);
  const size_t dot = lower.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? lower.substr(0, dot) + "-" : lower + "-";
  const std::string extension = has_extension ? lower.substr(dot) : "";
  std::vector<std::pair<uint64_t, std::string>> forms;
  for (const std::string& candidate : listed) {
    const std::string folded = unicode_lower(candidate);
    if (folded == lower) {
      forms.emplace_back(0, candidate);
      continue;
    }
    if (folded.size() <= stem.size() + extension.size() ||
        folded.compare(0, stem.size(), stem) != 0 ||
        folded.compare(folded.size() - extension.size(), extension.size(), extension) != 0)
      continue;
    const std::string digits =
        folded.substr(stem.size(), folded.size() - stem.size() - extension.size());
    if (digits.size() > 18 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    forms.emplace_back(std::stoull(digits), candidate);
  }
  std::sort(forms.begin(), forms.end());
  std::vector<std::string> names;
  for (auto& form : forms) names.push_back(std::move(form.second));
  return names;
}

// True at each key met before in the list. Copies made side by side wait for all before
// them where their names could meet an earlier one's, so numbering comes out as in order.
std::vector<bool> repeated(const std::vector<std::string>& keys) {
  std::vector<bool> out(keys.size());
  std::set<std::string> seen;
  for (size_t i = 0; i < keys.size(); ++i) out[i] = !seen.insert(keys[i]).second;
  return out;
}

// Flushes a folder's entries to stable storage. A file system that cannot flush a folder
// at all keeps its data safe by other means; any other failure is thrown.
void flush_entries(int fd, const fs::path& folder) {
  const int err = platform::full_fsync(fd);
  if (err != 0 && err != EINVAL && err != ENOTSUP)
    throw Error::from_errno(err, "can't flush " + path_text(folder));
}

// The path without a final slash, so that its parent is the folder that holds it.
fs::path without_final_slash(const fs::path& p) {
  return p.has_filename() || !p.has_parent_path() ? p : p.parent_path();
}

// The form in which two names of one copy compare equal.
fs::path plain_form(const fs::path& p) { return without_final_slash(p.lexically_normal()); }

std::string strip_trailing_stops(std::string s) {
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

class ImportRun {
 public:
  ImportRun(const RunContext& ctx, const ImportOptions& opt, bool progress)
      : ctx_(ctx), opt_(opt), progress_(progress) {}

  ImportReport run();

 private:
  void prepare();
  void select();
  void backup_stage();
  void send_stage();
  void add_ledger_row(const CardFile& f, bool sent);
  void save_ledger();
  void take_over_journal();
  void scan();
  void confirm_journal_backups();
  void record_taken_over();
  bool retire_journal();
  void sweep();
  std::map<std::string, std::string> journal_record(const CardFile& f) const;
  bool record_deliveries();
  // Every backup copy named so far is on disk under its name once this returns.
  void flush_backup_names() {
    for (const auto& folder : unflushed_) flush_names(*folder);
    unflushed_.clear();
  }
  void count_verified();
  void finish();

  void problem(const CardFile& f, std::string reason) {
    report_.problems.push_back({f.name, std::move(reason)});
  }
  struct BackupOutcome {
    enum class Kind { None, AlreadyThere, BackedUp, Failed } kind = Kind::None;
    VerifiedBackup backup;
    std::string error;
  };
  using Folder = std::shared_ptr<const OpenFolder>;
  // `family`: the names of f's name family its dated folder held when first opened.
  BackupOutcome backup_one(const CardFile& f, const OpenFolder& folder,
                           const std::vector<std::string>& family) const;
  std::optional<BackupOutcome> copy_already_there(const CardFile& f, const OpenFolder& folder,
                                                  const std::vector<std::string>& family,
                                                  const std::optional<fs::path>& sidecar) const;
  const std::vector<std::string>& earlier_names(const std::string& dated, const CardFile& f);
  CopyCheck verified_copy_check(const fs::path& source, uint64_t size,
                                const OpenFolder& folder) const;
  bool sidecar_copy_there(const fs::path& card_sidecar, const OpenFolder& folder,
                          const std::string& name) const;
  void back_up_sidecar(const fs::path& card_sidecar, const OpenFolder& folder,
                       const VerifiedBackup& photo) const;
  bool sidecar_verified(const CardFile& f, const fs::path& copy) const;
  void take_backup(const CardFile& f, const Folder& folder, BackupOutcome& outcome,
                   size_t& unsaved_rows);
  void check_backup_folder(const fs::path& backup);
  const OpenFolder& backup_dir();
  void sweep_dated_partials();
  void flush_new_entries();
  Folder dated_folder(const std::string& name);
  void find_row_owners();
  const CardImport* vouching_row(const CardFile& f) const;
  bool claimed(const fs::path& copy) const {
    std::lock_guard hold(claims_mutex_);
    return claimed_.count(plain_form(copy)) > 0;
  }
  void claim(const fs::path& copy) {
    std::lock_guard hold(claims_mutex_);
    claimed_.insert(plain_form(copy));
  }

  const RunContext& ctx_;
  const ImportOptions& opt_;
  bool progress_;
  ImportReport report_;
  std::optional<RunLock> lock_;

  fs::path card_;
  std::optional<CardPlace> place_;
  CardLedger ledger_;
  std::optional<SendTarget> target_;
  size_t backup_workers_ = 1;
  std::optional<Guard> own_guard_;
  Guard* guard_ = nullptr;

  std::vector<CardFile> scan_;
  std::vector<const CardFile*> selection_;
  std::map<fs::path, VerifiedBackup> verified_;
  std::map<fs::path, bool> sent_;
  // The backup folder, opened once without following a link at its name and checked;
  // every dated folder is made and opened relative to it, so that a path swapped in for
  // it meanwhile leads nowhere.
  std::optional<OpenFolder> backup_dir_;
  // Folders whose new entries (the backup folder and its ancestors made by this run, a
  // dated folder) are not yet known to be on disk: flushed before any copy goes in.
  std::vector<fs::path> unflushed_parents_;
  bool dated_entry_unflushed_ = false;
  // The dated folders held open, the least recently used closed first; every one opened
  // in this run by device and inode, so that one reopened is known to be the same.
  struct OpenDated {
    Folder folder;
    uint64_t last_use = 0;
  };
  std::map<std::string, OpenDated> dated_;
  std::map<std::string, std::pair<dev_t, ino_t>> dated_ids_;
  // Each dated folder's names as this run first found them, by name family: listed once
  // per folder, so that looking for earlier copies costs no more than the folder's size.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> dated_names_;
  uint64_t dated_uses_ = 0;
  // Folders that hold copies named or found since their names were last flushed.
  std::vector<Folder> unflushed_;
  // Card keys that several files of the card share, and the file each one's ledger row
  // was found by content to describe, with the row as it was read: this run may replace
  // it with another of those files' rows.
  struct OwnedRow {
    fs::path owner;
    CardImport row;
  };
  std::set<CardImportKey> shared_keys_;
  std::map<CardImportKey, OwnedRow> row_owner_;
  // Copies that vouch for a card file already: one copy never vouches for two.
  mutable std::mutex claims_mutex_;
  std::set<fs::path> claimed_;
  // Deliveries not yet recorded in the ledger, written down before they move. The first
  // `carried_` entries are a stopped run's deliveries from a card other than this one,
  // kept on record until their card is back to vouch for their backups.
  DeliveryJournal journal_;
  size_t carried_ = 0;
  // The backups that rows taken over from the journal name, restored to their rows only
  // once the copy and the card file are read again and match what was recorded.
  std::map<CardImportKey, VerifiedBackup> journal_backups_;
  bool taken_over_ = false;
  size_t taken_rows_ = 0;  // rows taken over for this card, to be written
  std::optional<size_t> unrecorded_problem_;  // in report_.problems
};

void ImportRun::prepare() {
  card_ = find_card(ctx_.volumes_root, opt_.card);
  report_.card = card_name(card_);
  report_.card_path = card_;
  report_.dry_run = opt_.dry_run;
  report_.backup_folder = opt_.backup_folder;

  const Settings settings = load_settings(ctx_.support_dir);
  // Before the watched folder is made: refused once, rather than as one problem per photo.
  if (opt_.backup_folder) {
    if (std::optional<std::string> refusal = not_a_folder("backup folder", *opt_.backup_folder))
      throw Error(*refusal);
  }

  if (opt_.send) {
    target_.emplace(send_target(ctx_, settings, opt_.force ? Force::Yes : Force::No));
    guard_ = &target_->guard;
    report_.destination = destination_of(*target_);
  } else {
    own_guard_.emplace(Guard::create(ctx_));
    guard_ = &*own_guard_;
  }

  try {
    guard_->protect_root(resolve_path(card_));
  } catch (const GuardError&) {
    // A card path that does not resolve is still covered by the on-card tests below.
  }
  place_.emplace(card_);

  if (opt_.backup_folder) {
    const fs::path& backup = *opt_.backup_folder;
    if (auto resolved = canonical_or_none(backup)) {
      const auto& card_resolved = place_->resolved();
      if (!card_resolved || path_inside(*resolved, *card_resolved))
        throw Error("The backup folder can't be on the card being imported.");
    }
    try {
      guard_->allow_folder(backup);
    } catch (const GuardError& e) {
      throw Error("The backup folder can't be used: " + e.outermost());
    }
    check_backup_folder(backup);
  } else if (!opt_.send) {
    throw Error("Nothing to do: choose a backup folder, sending to Lightroom, or both.");
  }
  if (!opt_.dry_run) backup_workers_ = copies_within_descriptor_limit();

  // Held until the run ends, from before the ledger is read: a second import at the same
  // time would send the same files again and write back its own view of the ledger. Taken
  // after the refusals above, so a refused run leaves nothing behind, not even the lock file.
  if (!opt_.dry_run)
    lock_.emplace(RunLock::take(Guard::create(ctx_), card_ledger_lock_path(ctx_.support_dir),
                                kImportRunning));
  ledger_ = read_card_ledger(ctx_.support_dir);
}

// A staging folder that a journal still relies on stays, however long ago its run stopped.
void ImportRun::sweep() {
  sweep_staging_outside_journals(*guard_, ctx_.support_dir);
  if (target_) sweep_stale_partials(*guard_, target_->watched_dir, std::time(nullptr));
}

// Folders that would lose the backup or be the card itself: each refused before anything
// is written.
void ImportRun::check_backup_folder(const fs::path& backup) {
  const fs::path resolved = resolve_path(backup);
  if (const auto card_device = place_->volume_device()) {
    if (device_of(resolved) == card_device)
      throw Error(
          "The backup folder can't be on the card's own volume, even when reached by another "
          "path.");
  }
  if (path_inside(resolved, resolve_path(ctx_.support_dir)))
    throw Error(
        "The backup folder can't be inside the helper's support folder, where work folders "
        "are cleared away.");
  if (!target_) return;
  const fs::path watched = resolve_path(target_->watched_folder);
  if (same_path(resolved, watched))
    throw Error(
        "The backup folder can't be Lightroom's watched folder: Auto Import moves files out "
        "of it.");
  if (path_inside(resolved, watched))
    throw Error(
        "The backup folder can't be inside Lightroom's watched folder: Auto Import moves files "
        "out of it.");
  if (path_inside(watched, resolved))
    throw Error(
        "The backup folder can't contain Lightroom's watched folder: Auto Import moves files "
        "out of it.");
}

const OpenFolder& ImportRun::backup_dir() {
  if (backup_dir_) return *backup_dir_;
  const fs::path backup = without_final_slash(*opt_.backup_folder);
  std::vector<fs::path> missing;
  struct stat st{};
  for (fs::path p = backup; p.has_relative_path() && ::lstat(p.c_str(), &st) != 0;
       p = p.parent_path())
    missing.push_back(p);
  guard_->ensure_dir(backup);
  for (const fs::path& made : missing) unflushed_parents_.push_back(made.parent_path());
  // Without following a link: one swapped in for the folder could lead onto the card.
  OpenFolder folder = OpenFolder::open(backup, FollowLink::No);
  if (::fstat(folder.fd(), &st) != 0)
    throw Error::from_errno(errno, "can't examine " + path_text(backup));
  if (place_->holds_opened(st))
    throw Error("The backup folder can't be on the card being imported.");
  backup_dir_.emplace(std::move(folder));
  sweep_dated_partials();
  return *backup_dir_;
}

// A run that died left its temporaries in the dated folders it was copying into, which
// a later run may never use again (an old day, files already recorded): every dated
// folder is swept once, when the backup folder is first opened.
void ImportRun::sweep_dated_partials() {
  const std::time_t now = std::time(nullptr);
  FolderListing listing = FolderListing::reopen(backup_dir_->fd());
  std::vector<std::string> dated;
  while (const struct dirent* entry = listing.next())
    if (is_dated_folder_name(entry->d_name)) dated.push_back(entry->d_name);
  for (const std::string& name : dated) {
    try {
      sweep_stale_partials(*guard_, OpenFolder::open_at(*backup_dir_, name, FollowLink::No), now);
    } catch (const std::exception&) {
      // Not a folder, or not one to open: nothing of ours to sweep there.
    }
  }
}

// A folder made by this run holds no copy before its name is on disk: after a power cut
// a folder of copies the ledger calls verified could vanish.
void ImportRun::flush_new_entries() {
  while (!unflushed_parents_.empty()) {
    const fs::path& parent = unflushed_parents_.back();
    flush_entries(OpenFolder::open(parent, FollowLink::Yes).fd(), parent);
    unflushed_parents_.pop_back();
  }
  if (dated_entry_unflushed_) {
    flush_entries(backup_dir_->fd(), backup_dir_->path());
    dated_entry_unflushed_ = false;
  }
}

ImportRun::Folder ImportRun::dated_folder(const std::string& name) {
  const OpenFolder& backup = backup_dir();
  flush_new_entries();
  if (auto it = dated_.find(name); it != dated_.end()) {
    it->second.last_use = ++dated_uses_;
    return it->second.folder;
  }
  const fs::path dated = backup.path() / name;
  guard_->check_write(dated);
  if (::mkdirat(backup.fd(), name.c_str(), 0777) != 0 && errno != EEXIST)
    throw Error::from_errno(errno, "can't create folder " + path_text(dated));
  OpenFolder folder = OpenFolder::open_at(backup, name, FollowLink::No);
  struct stat st{};
  if (::fstat(folder.fd(), &st) != 0)
    throw Error::from_errno(errno, "can't examine " + path_text(dated));
  if (place_->holds_opened(st))
    throw Error("The backup folder can't be on the card being imported.");
  if (auto id = dated_ids_.find(name); id != dated_ids_.end()) {
    if (id->second != std::pair(st.st_dev, st.st_ino))
      throw Error(fmt::format("the folder {} was replaced while this import ran",
                              path_text(dated)));
  } else {
    // Flushed on its first use in each run, made now or not: a run that made it may have
    // died, or failed to flush it, before any copy in it was counted.
    dated_entry_unflushed_ = true;
    flush_new_entries();
    dated_ids_.emplace(name, std::pair(st.st_dev, st.st_ino));
    std::map<std::string, std::vector<std::string>>& families = dated_names_[name];
    FolderListing listing = FolderListing::reopen(folder.fd());
    while (const struct dirent* entry = listing.next()) {
      const std::string listed = entry->d_name;
      if (listed[0] != '.') families[name_family(listed)].push_back(listed);
    }
  }
  if (dated_.size() >= kOpenDatedFolders) {
    // Copies still under way in it keep it open until they are done.
    auto oldest = std::min_element(dated_.begin(), dated_.end(), [](const auto& a, const auto& b) {
      return a.second.last_use < b.second.last_use;
    });
    dated_.erase(oldest);
  }
  Folder shared = std::make_shared<const OpenFolder>(std::move(folder));
  dated_[name] = {shared, ++dated_uses_};
  return shared;
}

const std::vector<std::string>& ImportRun::earlier_names(const std::string& dated,
                                                        const CardFile& f) {
  return dated_names_[dated][name_family(path_text(f.path.filename()))];
}

// A ledger row names one copy, of one file; where several card files share its key, the
// row describes only the one whose content is its copy's. Read only in that rare case.
void ImportRun::find_row_owners() {
  std::map<CardImportKey, std::vector<const CardFile*>> by_key;
  for (const CardFile& f : scan_) by_key[card_import_key(f)].push_back(&f);
  for (const auto& [key, files] : by_key) {
    if (files.size() < 2) continue;
    shared_keys_.insert(key);
    auto it = ledger_.entries.find(key);
    if (it == ledger_.entries.end()) continue;
    const CardImport& row = it->second;
    if (!row.backup_sha256 || !row.backup_path ||
        !regular_file_of_size(*row.backup_path, files.front()->size))
      continue;
    for (const CardFile* f : files) {
      try {
        if (sha256_file(f->path).sha256 == *row.backup_sha256) {
          row_owner_.emplace(key, OwnedRow{f->path, row});
          break;
        }
      } catch (const Error&) {
        // Unreadable now: it is not the file the row was found to describe.
      }
    }
  }
}

// The ledger row that vouches for a backup copy of this very file, if any.
const CardImport* ImportRun::vouching_row(const CardFile& f) const {
  const CardImportKey key = card_import_key(f);
  if (shared_keys_.count(key)) {
    auto owned = row_owner_.find(key);
    return owned != row_owner_.end() && owned->second.owner == f.path ? &owned->second.row
                                                                       : nullptr;
  }
  auto it = ledger_.entries.find(key);
  if (it == ledger_.entries.end()) return nullptr;
  const CardImport& row = it->second;
  return row.backup_sha256 && row.backup_path ? &row : nullptr;
}

void ImportRun::scan() {
  scan_card(card_, scan_);
  sort_scan(scan_);
  report_.on_card = scan_.size();
  confirm_journal_backups();
  find_row_owners();
}

void ImportRun::select() {
  for (const CardFile& f : scan_) {
    const CardImportKey key = card_import_key(f);
    // With a backup folder a shared key alone proves nothing: the file is left out only
    // when its row was found to describe it. Without one no copy is at stake, and a file
    // the key says was sent is not sent again.
    const bool imported =
        ledger_.entries.count(key) &&
        (!opt_.backup_folder || !shared_keys_.count(key) || vouching_row(f));
    if (!filter_keeps(opt_.filter, f.kind)) {
      ++report_.not_matching_filter;
    } else if (opt_.new_only && imported) {
      ++report_.skipped_already_imported;
    } else {
      selection_.push_back(&f);
      report_.selected_bytes += f.size;
      continue;
    }
    // A copy that vouches for a file left out is never taken for another file's.
    if (const CardImport* row = vouching_row(f)) claim(*row->backup_path);
  }
  report_.selected = selection_.size();

  if (selection_.empty() || opt_.dry_run) return;
  append_log(ctx_.log_file, LogLevel::Info,
             fmt::format("card import {}: {} files ({}), backup={}, send={}", report_.card,
                         report_.selected, format_size(report_.selected_bytes),
                         opt_.backup_folder ? path_text(*opt_.backup_folder) : "off",
                         target_ ? target_->catalog_note : "off"));
  if (opt_.backup_folder) check_free_space(ctx_, *opt_.backup_folder, report_.selected_bytes);
  if (target_) check_free_space(ctx_, target_->watched_folder, report_.selected_bytes);
}

// One file's backup into its dated folder, on a worker thread: reads the run's settings
// and the card's place, changes nothing the run keeps.
// An earlier run's copy of this file in its dated folder, under the name or one of its
// numbered forms (size first, then content), that vouches for no other file yet. Every
// form the folder held when this run first opened it is tried, whatever gaps lie between
// them: another photo may hold one number while ours hold the next.
std::optional<ImportRun::BackupOutcome> ImportRun::copy_already_there(
    const CardFile& f, const OpenFolder& folder, const std::vector<std::string>& family,
    const std::optional<fs::path>& sidecar) const {
  const std::string name = path_text(f.path.filename());
  std::optional<std::string> card_sha256;
  // Whether anything holds an XMP name (in either case) at the stem of `copy_name`.
  auto sidecar_name_taken = [&](const std::string& copy_name) {
    const std::string stem = fs::path(copy_name).stem().native();
    struct stat st{};
    for (const char* extension : {".xmp", ".XMP"})
      if (::fstatat(folder.fd(), (stem + extension).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    return false;
  };
  for (const std::string& candidate : numbered_forms_among(family, name)) {
    struct stat there{};
    const fs::path path = folder.path() / candidate;
    if (::fstatat(folder.fd(), candidate.c_str(), &there, 0) != 0 || !S_ISREG(there.st_mode) ||
        static_cast<uint64_t>(there.st_size) != f.size || claimed(path) ||
        place_->holds(path, f.path))
      continue;
    if (!card_sha256) card_sha256 = sha256_file(f.path).sha256;
    struct stat read{};
    const FileDigest found = sha256_file(folder, candidate, CopyCache::Keep, &read);
    // A photo with a sidecar is backed up as a pair: a copy whose stem holds another
    // sidecar is not this pair's copy.
    if (found.sha256 == *card_sha256 && S_ISREG(read.st_mode) &&
        !place_->holds_opened(read, f.path) &&
        (!sidecar || !sidecar_name_taken(candidate) ||
         sidecar_copy_there(*sidecar, folder, sidecar_copy_name(candidate, *sidecar))))
      return BackupOutcome{BackupOutcome::Kind::AlreadyThere, {path, found.sha256}, {}};
  }
  return std::nullopt;
}

// Checked before the copy gets its name: one that fails never holds a name (it is ours to
// remove; the card is never touched), and one whose card file changed under it fails
// however its bytes compare.
CopyCheck ImportRun::verified_copy_check(const fs::path& source, uint64_t size,
                                         const OpenFolder& folder) const {
  CopyCheck check;
  check.source_unchanged = true;
  check.verify = [this, source, size, &folder](const std::string& temporary,
                                               const CopiedFile& copy) {
    if (opt_.before_verify) opt_.before_verify(copy.path, folder.path() / temporary);
    // Read back through the folder that was checked, whatever its path leads to by now.
    bool good = copy.bytes == size;
    if (good) {
      struct stat read{};
      if (opt_.verify == VerifyMethod::Sha256) {
        good = sha256_file(folder, temporary, CopyCache::Bypass, &read).sha256 == copy.sha256;
      } else {
        good = files_identical(source, folder, temporary, CopyCache::Bypass, &read);
      }
      good = good && !place_->holds_opened(read, source);
    }
    if (!good)
      throw Error(fmt::format(
          "the backup copy at {} did not verify; keep this card and try again",
          path_text(copy.path)));
  };
  return check;
}

// True when `name` in `folder` is a regular file, off the card, with the card sidecar's
// very bytes. Never fails: what cannot be read is no copy.
bool ImportRun::sidecar_copy_there(const fs::path& card_sidecar, const OpenFolder& folder,
                                   const std::string& name) const {
  try {
    struct stat read{};
    const FileDigest there = sha256_file(folder, name, CopyCache::Keep, &read);
    return S_ISREG(read.st_mode) && !place_->holds_opened(read, card_sidecar) &&
           there.sha256 == sha256_file(card_sidecar).sha256;
  } catch (const std::exception&) {
    return false;
  }
}

// The card sidecar of a photo whose copy is `photo`, backed up beside that copy under its
// stem and verified like it. Throws when it cannot be: the photo then has no verified
// backup either, for the edits in the sidecar would be lost with the card.
void ImportRun::back_up_sidecar(const fs::path& card_sidecar, const OpenFolder& folder,
                                const VerifiedBackup& photo) const {
  const std::string name = sidecar_copy_name(path_text(photo.path.filename()), card_sidecar);
  if (sidecar_copy_there(card_sidecar, folder, name)) return;
  struct stat st{};
  if (::stat(card_sidecar.c_str(), &st) != 0)
    throw Error::from_errno(errno, "can't read " + path_text(card_sidecar));
  copy_new_at(*guard_, card_sidecar, folder, name, CopyCache::Bypass, NameFlush::Caller,
              verified_copy_check(card_sidecar, static_cast<uint64_t>(st.st_size), folder));
}

// Whether the card sidecar of a RAW file, if it has one now, has a verified copy beside
// the photo's copy `copy`.
bool ImportRun::sidecar_verified(const CardFile& f, const fs::path& copy) const {
  const std::optional<fs::path> sidecar = xmp_sidecar(f.path);
  if (!sidecar) return true;
  try {
    const OpenFolder folder = OpenFolder::open(copy.parent_path(), FollowLink::Yes);
    return sidecar_copy_there(*sidecar, folder,
                              sidecar_copy_name(path_text(copy.filename()), *sidecar));
  } catch (const std::exception&) {
    return false;
  }
}

ImportRun::BackupOutcome ImportRun::backup_one(const CardFile& f, const OpenFolder& folder,
                                               const std::vector<std::string>& family) const {
  const std::optional<fs::path> sidecar = xmp_sidecar(f.path);
  BackupOutcome outcome;
  if (auto there = copy_already_there(f, folder, family, sidecar)) {
    outcome = std::move(*there);
  } else {
    // The folder's names are flushed once for many copies, before any of them is counted
    // (save_ledger, and the end of the backup stage). A photo with a sidecar takes a name
    // whose sidecar name is free as well.
    const CopiedFile copy = copy_into_folder(
        *guard_, f.path, folder, path_text(f.path.filename()),
        sidecar ? std::vector<std::string>{"xmp"} : std::vector<std::string>{},
        CopyCache::Bypass, NameFlush::Caller, verified_copy_check(f.path, f.size, folder));
    outcome = {BackupOutcome::Kind::BackedUp, {copy.path, copy.sha256}, {}};
  }
  if (sidecar) back_up_sidecar(*sidecar, folder, outcome.backup);
  return outcome;
}

// What one file's backup leaves in the run, taken in the files' order.
void ImportRun::take_backup(const CardFile& f, const Folder& folder, BackupOutcome& outcome,
                            size_t& unsaved_rows) {
  using Kind = BackupOutcome::Kind;
  if (outcome.kind == Kind::AlreadyThere || outcome.kind == Kind::BackedUp) {
    // Its name is flushed before any row counts it (a copy found may be a killed run's,
    // named but never flushed); a few folders at a time, so they need not stay open.
    if (std::find(unflushed_.begin(), unflushed_.end(), folder) == unflushed_.end()) {
      if (unflushed_.size() >= kOpenDatedFolders) flush_backup_names();
      unflushed_.push_back(folder);
    }
    claim(outcome.backup.path);
    verified_[f.path] = std::move(outcome.backup);
    ++(outcome.kind == Kind::AlreadyThere ? report_.backup_already_there : report_.backed_up);
  } else if (outcome.kind == Kind::Failed) {
    append_log(ctx_.log_file, LogLevel::Error,
               fmt::format("backup failed for {}: {}", path_text(f.path), outcome.error));
    problem(f, "backup failed: " + outcome.error);
  }
  // Without sending, a verified copy finishes the file; recorded as we go, an
  // interrupted run leaves those files out of the next one.
  if (!target_ && verified_.count(f.path)) {
    add_ledger_row(f, false);
    if (++unsaved_rows >= backup_rows_per_write(ledger_.entries.size())) {
      save_ledger();
      unsaved_rows = 0;
    }
  }
}

void ImportRun::backup_stage() {
  if (!opt_.backup_folder || opt_.dry_run) return;
  const size_t n = selection_.size();
  uint64_t left = report_.selected_bytes;
  size_t unsaved_rows = 0;
  std::vector<Folder> folders(n);
  std::vector<const std::vector<std::string>*> families(n);
  std::vector<BackupOutcome> outcomes(n);
  // A file whose name could meet an earlier one's in its dated folder waits for the files
  // before it, so that it finds the names they took, as one after the other would.
  std::vector<std::string> keys;
  for (const CardFile* f : selection_)
    keys.push_back(dated_folder_name(f->modified) + "/" + name_family(f->name));
  const std::vector<bool> waits = repeated(keys);
  auto fail = [](BackupOutcome& o, const std::exception& e) {
    o.kind = BackupOutcome::Kind::Failed;
    // Any fault on one file (a file-system error, memory running out) fails that file
    // only, as in send-files; the files after it still get their turn.
    o.error = outermost_message(e);
  };

  std::optional<std::string> out_of_space;  // the file it stopped at reports it last
  size_t stopped_at = 0;
  OrderedWork work;
  work.count = n;
  work.after_all_before = [&](size_t i) { return bool(waits[i]); };
  work.start = [&](size_t i) {
    const CardFile& f = *selection_[i];
    if (i % kSpaceCheckEvery == 0) {
      // `left` still counts the copies in flight in full: the drive must hold what they
      // have yet to write as well, so the check is never weaker than after them.
      try {
        check_free_space(ctx_, *opt_.backup_folder, left);
      } catch (const Error& e) {
        out_of_space = e.outermost();
        stopped_at = i;
        return false;
      }
    }
    emit_progress(progress_, {"backup", i, n,
                              fmt::format("Backing up and verifying {} ({} of {})", f.name,
                                          i + 1, n)});
    try {
      const std::string day = dated_folder_name(f.modified);
      folders[i] = dated_folder(day);
      families[i] = &earlier_names(day, f);
    } catch (const std::exception& e) {
      fail(outcomes[i], e);
    }
    return true;
  };
  work.work = [&](size_t i) {
    if (!folders[i]) return;
    try {
      outcomes[i] = backup_one(*selection_[i], *folders[i], *families[i]);
    } catch (const std::exception& e) {
      fail(outcomes[i], e);
    }
  };
  work.finish = [&](size_t i) {
    const CardFile& f = *selection_[i];
    take_backup(f, folders[i], outcomes[i], unsaved_rows);
    folders[i].reset();  // closed once no list holds it
    left -= std::min(left, f.size);
  };
  run_ordered(work, backup_workers_);
  flush_backup_names();
  if (out_of_space) problem(*selection_[stopped_at], *out_of_space);
  emit_progress(progress_, {"backup", n, n, "Backup finished"});
}

void ImportRun::send_stage() {
  if (!target_ || opt_.dry_run) return;
  const size_t n = selection_.size();
  for (size_t d = 0; d < n; d += kSendBatch) {
    const size_t end = std::min(n, d + kSendBatch);
    emit_progress(progress_,
                  {"send", d, n, fmt::format("Sending {}-{} of {} to Lightroom...", d + 1, end, n)});
    const fs::path staging = new_staging_folder(*guard_, "card");

    struct Staged {
      const CardFile* file;
      fs::path path;
      std::string sha256;
    };
    struct ToStage {
      const CardFile* file;
      fs::path source;
      bool from_backup;
    };
    std::vector<ToStage> to_stage;
    std::vector<std::string> keys;
    for (size_t i = d; i < end; ++i) {
      const CardFile& f = *selection_[i];
      auto vb = verified_.find(f.path);
      if (opt_.backup_folder && vb == verified_.end()) continue;
      // Always a copy, never a link: Lightroom may write into what it imports, and that
      // must not change the verified backup.
      to_stage.push_back(
          {&f, vb != verified_.end() ? vb->second.path : f.path, vb != verified_.end()});
      keys.push_back(name_family(f.name));
    }
    // Copied a few at a time, each named (after the card's file, numbered in the staging
    // folder, which the watched folder's names start from) as it is handed out, in order.
    // A name that could meet an earlier one's waits for the copies before it: the name of
    // one that failed goes to the next file of its family, as one copy after the other
    // would give it.
    std::vector<bool> waits = repeated(keys);
    std::vector<fs::path> card_files;
    for (const ToStage& t : to_stage) card_files.push_back(t.file->path);
    // A pair's halves are named together, when the first of them is handed out: that one
    // waits wherever any of them would.
    const std::vector<size_t> pairs = pair_groups(card_files);
    for (size_t k = 0; k < pairs.size(); ++k)
      if (waits[k]) waits[pairs[k]] = true;
    StagingPlan plan(staging, StagedNames::NumberedNames);
    plan.pair_up(card_files);
    struct Copied {
      StagingSpot spot;
      std::string sha256;
      std::optional<std::string> error;
    };
    std::vector<Copied> copied(to_stage.size());
    std::vector<Staged> staged;
    OrderedWork work;
    work.count = to_stage.size();
    work.after_all_before = [&](size_t k) { return bool(waits[k]); };
    work.start = [&](size_t k) {
      // Named after the card's file, whatever name its backup copy (the source) took.
      copied[k].spot = plan.place(to_stage[k].file->path);
      copied[k].spot.file = to_stage[k].source;
      return true;
    };
    work.work = [&](size_t k) {
      try {
        copied[k].sha256 = stage_at(*guard_, copied[k].spot).sha256;
      } catch (const std::exception& e) {
        copied[k].error = outermost_message(e);
      }
    };
    work.finish = [&](size_t k) {
      ToStage& t = to_stage[k];
      if (copied[k].error) {
        plan.release(copied[k].spot);
        problem(*t.file, "couldn't copy for Lightroom: " + *copied[k].error);
        return;
      }
      if (t.from_backup) ++report_.sent_from_backup;
      staged.push_back({t.file, copied[k].spot.staged, std::move(copied[k].sha256)});
    };
    run_ordered(work, copy_workers());

    std::vector<JournaledItem> items;
    for (const Staged& s : staged) items.push_back({s.path, journal_record(*s.file), s.sha256});
    // What reaches the watched folder is written down before it moves and in the ledger
    // before the next batch starts, and Ctrl-C waits until it is: a rerun after any
    // interruption sends each file once.
    StopSignalHold hold;
    std::vector<JournaledOutcome> outcomes;
    try {
      outcomes = deliver_journaled(*guard_, target_->watched_dir, journal_, items,
                                   WithoutJournal::Refuse,
                                   [&](size_t) { return hold.stop_requested(); });
    } catch (const std::exception& e) {
      // Without its record nothing of the batch moves; the next import sends it.
      for (const Staged& s : staged)
        problem(*s.file, "couldn't hand to Lightroom: " + outermost_message(e));
    }
    bool moved = false;
    for (size_t k = 0; k < outcomes.size(); ++k) {
      const Staged& s = staged[k];
      if (outcomes[k].kind == JournaledOutcome::Kind::Delivered) {
        ++report_.sent;
        sent_[s.file->path] = true;
        add_ledger_row(*s.file, true);
        moved = true;
      } else if (outcomes[k].kind == JournaledOutcome::Kind::Failed) {
        problem(*s.file, "couldn't hand to Lightroom: " + outcomes[k].message);
      }
    }
    // A batch whose rows could not be written keeps its staging folder: what is gone from
    // it tells the next run what was moved, even once Lightroom has taken it away. So does
    // one whose entries are still on disk: one naming a copy removed unmoved would be
    // taken for a delivery.
    if (moved && !record_deliveries()) continue;
    if (!retire_journal()) continue;
    remove_staged(*guard_, staging);
  }
  emit_progress(progress_, {"send", n, n, "Sent"});
}

// What the ledger row of a file being delivered will hold, for the journal.
std::map<std::string, std::string> ImportRun::journal_record(const CardFile& f) const {
  std::map<std::string, std::string> record{{"key", card_import_key(f)},
                                            {"imported_at", local_timestamp_now()},
                                            {"card", report_.card},
                                            {"size", std::to_string(f.size)}};
  if (auto vb = verified_.find(f.path); vb != verified_.end()) {
    record["backup_path"] = path_text(vb->second.path);
    record["backup_sha256"] = vb->second.sha256;
  }
  return record;
}

// Before anything else: the deliveries of a run that stopped before recording them get
// their rows (recorded once the card is scanned), so the selection leaves them out; the
// rest is sent as usual.
void ImportRun::take_over_journal() {
  if (!target_) return;
  check_watched_dir(*target_, ctx_);
  const TakenOver taken = sorvane::take_over_journal(
      *guard_, ctx_.support_dir, kCardImportsJournal, target_->watched_dir,
      opt_.dry_run ? Crossings::Leave : Crossings::Settle);
  journal_.path = delivery_journal_path(ctx_.support_dir, kCardImportsJournal);
  journal_.on_disk = !taken.files.empty();
  for (const JournalEntry& entry : taken.arrived) {
    auto field = [&](const char* name) { return record_field(entry, name); };
    const std::optional<std::string> key = field("key");
    if (!key || ledger_.entries.count(*key)) continue;
    CardImport row;
    row.imported_at = field("imported_at").value_or(local_timestamp_now());
    row.card = field("card").value_or("");
    row.size = std::strtoull(field("size").value_or("0").c_str(), nullptr, 10);
    row.sent_to_lightroom = true;
    // A backup counts on the journal's word only once it has been read again.
    if (auto path = field("backup_path"), sha256 = field("backup_sha256"); path && sha256)
      journal_backups_[*key] = {fs::path(*path), *sha256};
    ledger_.entries[*key] = std::move(row);
    journal_.entries.push_back(entry);
  }
  taken_over_ = true;
}

// A backup named by a row taken over from the journal is restored to its row when the
// copy, read again from the drive, and the card file both have the SHA-256 recorded, and
// the copy is not on the card. Entries whose card file is not on this card are carried
// in the journal until it is.
void ImportRun::confirm_journal_backups() {
  if (!taken_over_) return;
  std::map<CardImportKey, std::vector<const CardFile*>> on_card;
  for (const CardFile& f : scan_) on_card[card_import_key(f)].push_back(&f);
  std::vector<JournalEntry> carried;
  for (JournalEntry& entry : journal_.entries) {
    const CardImportKey key = record_field(entry, "key").value_or("");
    auto files = on_card.find(key);
    if (files == on_card.end()) {
      ledger_.entries.erase(key);
      carried.push_back(std::move(entry));
      continue;
    }
    auto backup = journal_backups_.find(key);
    if (backup == journal_backups_.end()) continue;
    const VerifiedBackup& b = backup->second;
    for (const CardFile* f : files->second) {
      try {
        if (!regular_file_of_size(b.path, f->size) || place_->holds(b.path, f->path) ||
            sha256_file(b.path, CopyCache::Bypass).sha256 != b.sha256 ||
            sha256_file(f->path).sha256 != b.sha256)
          continue;
      } catch (const Error&) {
        continue;
      }
      CardImport& row = ledger_.entries[key];
      row.backup_path = b.path;
      row.backup_sha256 = b.sha256;
      break;
    }
  }
  taken_rows_ = journal_.entries.size() - carried.size();
  journal_.entries = std::move(carried);
  carried_ = journal_.entries.size();
}

// The rows taken over go into the ledger, and then out of the journal (which keeps only
// what it carries for other cards).
void ImportRun::record_taken_over() {
  if (!taken_over_ || opt_.dry_run) return;
  if (taken_rows_ > 0) write_card_ledger(*guard_, ledger_);
  if (journal_.on_disk) {
    try {
      save_delivery_journal(*guard_, journal_);
    } catch (const std::exception&) {
      // Found again, delivered and already recorded, by the next run.
    }
  }
}

// Drops this run's entries from the journal, on disk as well; false when that write
// failed, and then what the entries name must stay.
bool ImportRun::retire_journal() {
  journal_.entries.resize(std::min(carried_, journal_.entries.size()));
  if (!journal_.on_disk) return true;
  try {
    save_delivery_journal(*guard_, journal_);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Writes the ledger after deliveries. A failure is not the end of the run: the photos
// are in Lightroom's folder, the report says so, and the journal (which still names them)
// lets the next import record them instead of sending them again.
bool ImportRun::record_deliveries() {
  try {
    flush_backup_names();
    write_card_ledger(*guard_, ledger_);
  } catch (const std::exception& e) {
    size_t waiting = 0;
    for (size_t i = carried_; i < journal_.entries.size(); ++i)
      waiting += journal_.entries[i].delivered ? 1 : 0;
    ImportProblem unrecorded{
        path_text(card_ledger_path(ctx_.support_dir).filename()),
        fmt::format("{} files reached Lightroom but couldn't be recorded as imported: {}. The "
                    "next import records them and won't send them again.",
                    waiting, outermost_message(e))};
    // One problem for all the files still waiting, however often the write failed.
    if (unrecorded_problem_) {
      report_.problems[*unrecorded_problem_] = std::move(unrecorded);
    } else {
      unrecorded_problem_ = report_.problems.size();
      report_.problems.push_back(std::move(unrecorded));
    }
    return false;
  }
  journal_.entries.resize(std::min(carried_, journal_.entries.size()));
  return true;
}

// Called once every requested stage of the file succeeded: its verified backup when
// there is a backup folder, its arrival in the watched folder when sending.
void ImportRun::add_ledger_row(const CardFile& f, bool sent) {
  CardImport row;
  row.imported_at = local_timestamp_now();
  row.card = report_.card;
  if (auto vb = verified_.find(f.path); vb != verified_.end()) {
    row.backup_path = vb->second.path;
    row.backup_sha256 = vb->second.sha256;
  }
  row.size = f.size;
  row.sent_to_lightroom = sent;
  ledger_.entries[card_import_key(f)] = std::move(row);
}

void ImportRun::save_ledger() {
  if (opt_.dry_run) return;
  if (!journal_.entries.empty()) {
    if (!record_deliveries()) return;
  } else {
    flush_backup_names();
    write_card_ledger(*guard_, ledger_);
  }
  retire_journal();
}

void ImportRun::count_verified() {
  // One copy vouches for one card file, however many files share its key or content.
  std::set<fs::path> counted;
  for (const CardFile& f : scan_) {
    std::optional<fs::path> copy;
    if (auto vb = verified_.find(f.path); vb != verified_.end()) {
      copy = vb->second.path;
    } else if (const CardImport* row = vouching_row(f)) {
      // A recorded copy counts only while it is still there, whole, and not on the card.
      if (regular_file_of_size(*row->backup_path, f.size) &&
          !place_->holds(*row->backup_path, f.path))
        copy = *row->backup_path;
    }
    // A RAW file's edits live in its sidecar: without a copy of the sidecar as it is on
    // the card now, formatting would lose them.
    if (copy && !sidecar_verified(f, *copy)) copy.reset();
    if (copy && counted.insert(plain_form(*copy)).second) ++report_.verified_copies;
  }
}

void ImportRun::finish() {
  ImportReport& r = report_;
  r.ok = r.problems.empty();
  const uint64_t unverified = r.on_card - r.verified_copies;

  if (!r.dry_run && r.on_card > 0 && r.verified_copies == r.on_card && r.problems.empty()) {
    r.safe_to_format = true;
    r.safety = fmt::format(
        "Every one of the {} photos and videos on this card has a verified copy in {}. It is "
        "safe to format this card in the camera.",
        r.on_card, opt_.backup_folder ? path_text(*opt_.backup_folder) : "the backup folder");
  } else if (r.on_card == 0) {
    r.safety = "There are no photos or videos on this card.";
  } else if (opt_.backup_folder || r.verified_copies > 0) {
    r.safety = fmt::format(
        "Not safe to format yet: {} of the {} photos and videos on this card have no verified "
        "backup copy{}. Keep this card.",
        unverified, r.on_card, r.problems.empty() ? "" : ", and some files had problems");
  } else {
    r.safety =
        "Not safe to format: no verified backup was made (backup is off). Copies sent to "
        "Lightroom are not a verified backup. Keep this card until it's backed up.";
  }

  if (r.dry_run) {
    r.message = fmt::format("{} on the card; {} to import ({}){}.", r.on_card, r.selected,
                            format_size(r.selected_bytes),
                            r.skipped_already_imported > 0
                                ? fmt::format(", {} already imported before",
                                              r.skipped_already_imported)
                                : "");
    return;
  }

  std::string m;
  if (opt_.backup_folder) {
    m += fmt::format("Backed up and verified {} files", r.backed_up);
    if (r.backup_already_there > 0)
      m += fmt::format(" ({} were already in the backup)", r.backup_already_there);
    m += ". ";
  }
  if (target_)
    m += fmt::format("Sent {} files to Lightroom. {}. ", r.sent,
                     strip_trailing_stops(target_->catalog_note));
  if (r.selected == 0) m = "Nothing new on this card to import. ";
  if (!r.problems.empty()) m += fmt::format("{} files had problems; see the list. ", r.problems.size());
  m += r.safety;
  r.message = std::move(m);

  append_log(ctx_.log_file, r.ok ? LogLevel::Info : LogLevel::Error,
             fmt::format("card import {}: {}", r.card, r.message));
  for (const ImportProblem& p : r.problems)
    append_log(ctx_.log_file, LogLevel::Error, fmt::format("card file {}: {}", p.file, p.reason));
}

ImportReport ImportRun::run() {
  prepare();
  take_over_journal();
  scan();
  record_taken_over();
  sweep();
  select();
  backup_stage();
  send_stage();
  save_ledger();  // also when nothing was added: the ledger comes back in the writer's form
  count_verified();
  finish();
  return std::move(report_);
}

}  // namespace

ImportOptions import_options(const Settings& settings, const ImportChoices& c) {
  ImportOptions o;
  o.card = c.card;
  o.filter = c.filter.value_or(settings.card_filter);
  o.new_only = settings.card_new_only && !c.all_files;
  if (settings.card_backup) o.backup_folder = settings.backup_folder;
  if (c.backup) o.backup_folder = c.backup;
  if (c.no_backup) o.backup_folder.reset();
  o.verify = c.verify.value_or(settings.verify);
  o.send = !c.no_send;
  o.force = c.force;
  o.dry_run = c.dry_run;
  return o;
}

ImportReport import_card(const RunContext& context, const ImportOptions& options, bool progress) {
  return ImportRun(context, options, progress).run();
}

ordered_json import_report_json(const ImportReport& r) {
  ordered_json problems = ordered_json::array();
  for (const ImportProblem& p : r.problems)
    problems.push_back(ordered_json{{"file", p.file}, {"reason", p.reason}});
  ordered_json doc;
  doc["ok"] = r.ok;
  doc["dry_run"] = r.dry_run;
  doc["card"] = r.card;
  doc["card_path"] = path_text(r.card_path);
  doc["on_card"] = r.on_card;
  doc["selected"] = r.selected;
  doc["selected_bytes"] = r.selected_bytes;
  doc["skipped_already_imported"] = r.skipped_already_imported;
  doc["not_matching_filter"] = r.not_matching_filter;
  doc["backup_folder"] = optional_path_json(r.backup_folder);
  doc["backed_up"] = r.backed_up;
  doc["backup_already_there"] = r.backup_already_there;
  doc["sent"] = r.sent;
  doc["sent_from_backup"] = r.sent_from_backup;
  doc["problems"] = std::move(problems);
  doc["destination"] = r.destination ? destination_json(*r.destination) : ordered_json(nullptr);
  doc["verified_copies"] = r.verified_copies;
  doc["safe_to_format"] = r.safe_to_format;
  doc["safety"] = r.safety;
  doc["message"] = r.message;
  return doc;
}

std::string import_report_text(const ImportReport& r) {
  std::string text = r.message;
  for (const ImportProblem& p : r.problems) text += fmt::format("\n  - {}: {}", p.file, p.reason);
  return text;
}

}  // namespace sorvane
