#include "send/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>

#include "foundation/error.hpp"
#include "foundation/file_digest.hpp"
#include "foundation/file_read.hpp"
#include "foundation/folder_listing.hpp"
#include "foundation/guard.hpp"
#include "foundation/json_output.hpp"
#include "foundation/staging.hpp"
#include "foundation/strict_json.hpp"
#include "foundation/text.hpp"
#include "send/deliver.hpp"

namespace sorvane {

namespace {

constexpr const char* kJournalStems[] = {kCardImportsJournal, kPhotosSentJournal,
                                         kSendFilesJournal};

JournalEntry read_entry(const JsonValue& e) {
  if (!e.is_object())
    throw e.fault(std::string("expected a delivery, found ") + json_type_name(e.type()));
  JournalEntry entry;
  entry.staged = e.at("staged").as_string();
  entry.name = e.at("name").as_string();
  // A damaged journal's negative, fractional or oversized number is refused rather than
  // converted.
  entry.device = e.at("device").as_uint64();
  entry.inode = e.at("inode").as_uint64();
  entry.size = e.at("size").as_uint64();
  entry.sha256 = e.at("sha256").as_string();
  entry.delivered = e.at("delivered").as_bool();
  const JsonValue& record = e.at("record");
  if (!record.is_object())
    throw record.fault(std::string("expected an object, found ") +
                       json_type_name(record.type()));
  for (const JsonMember& field : record.members())
    entry.record[field.key] = field.value.as_string();
  return entry;
}

// The name is read back from a file. One such as "../x" would make the lookup leave the watched
// folder, so it must be a single path component.
bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// `name` in `watched`, examined as `st`, holds the bytes the entry recorded for a copy
// move (its size and SHA-256).
bool holds_staged_content(const OpenFolder& watched, const std::string& name,
                          const JournalEntry& e, const struct stat& st) {
  if (e.sha256.empty() || static_cast<uint64_t>(st.st_size) != e.size) return false;
  try {
    return sha256_file(watched, name).sha256 == e.sha256;
  } catch (const std::exception&) {
    return false;
  }
}

// The work folder of `staging_dir` that holds the staged path (a file in it, or in a
// subfolder of it), or none for any other path: a journal names nothing else.
std::optional<fs::path> work_folder_of(const fs::path& staged, const fs::path& staging_dir) {
  if (!staged.is_absolute() || staging_dir.empty()) return std::nullopt;
  const std::vector<fs::path> parts = plain_components(staged);
  const std::vector<fs::path> root = plain_components(staging_dir);
  if (parts.size() < root.size() + 2 || !std::equal(root.begin(), root.end(), parts.begin()))
    return std::nullopt;
  for (size_t i = root.size(); i < parts.size(); ++i)
    if (parts[i] == "..") return std::nullopt;
  return staging_dir / parts[root.size()];
}

bool is_folder_not_link(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "<stem>.journal-<n>.json" gives n.
std::optional<uint64_t> batch_number(const std::string& file_name, const std::string& stem) {
  const std::string prefix = stem + ".journal-";
  const std::string suffix = ".json";
  if (file_name.size() <= prefix.size() + suffix.size() || file_name.rfind(prefix, 0) != 0 ||
      file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  const std::string digits =
      file_name.substr(prefix.size(), file_name.size() - prefix.size() - suffix.size());
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(digits);
}

// The whole copy a move across file systems left under its hidden name, as the entry
// describes the staged file (its size and, when the journal has it, its SHA-256).
bool crossing_whole(const OpenFolder& watched, const JournalEntry& e, const std::string& crossing) {
  struct stat st{};
  if (::fstatat(watched.fd(), crossing.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return false;
  return e.sha256.empty() ? static_cast<uint64_t>(st.st_size) == e.size
                          : holds_staged_content(watched, crossing, e, st);
}

bool gone(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool same_file_at(const OpenFolder& watched, const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return ::fstatat(watched.fd(), a.c_str(), &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstatat(watched.fd(), b.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Names a waiting copy `crossing` at `name`, or the first free form of `own` when that is
// taken (then `name` changes); a copy already linked at its name loses only its hidden
// one. False when it could not be named.
bool name_waiting_copy(const OpenFolder& watched, const std::string& crossing, std::string& name,
                       const std::string& own, const std::vector<std::string>& siblings) {
  if (same_file_at(watched, crossing, name)) return ::unlinkat(watched.fd(), crossing.c_str(), 0) == 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int err = name_crossing(watched, crossing, name);
    if (err == 0) return true;
    if (err != EEXIST || own.empty()) return false;
    name = find_free_name(watched, own, siblings);
  }
  return false;
}

}  // namespace

std::string delivery_journal_text(const DeliveryJournal& journal) {
  ordered_json doc = ordered_json::array();
  for (const JournalEntry& e : journal.entries) {
    ordered_json entry;
    entry["staged"] = path_text(e.staged);
    entry["name"] = e.name;
    entry["device"] = e.device;
    entry["inode"] = e.inode;
    entry["size"] = e.size;
    entry["sha256"] = e.sha256;
    entry["delivered"] = e.delivered;
    entry["record"] = e.record;
    doc.push_back(std::move(entry));
  }
  return pretty_json(doc);
}

std::vector<JournalEntry> parse_delivery_journal(std::string_view text) {
  const JsonValue doc = parse_strict_json(text);
  if (!doc.is_array())
    throw doc.fault(std::string("expected a list of deliveries, found ") +
                    json_type_name(doc.type()));
  std::vector<JournalEntry> entries;
  entries.reserve(doc.items().size());
  for (const JsonValue& e : doc.items()) entries.push_back(read_entry(e));
  return entries;
}

std::optional<std::string> record_field(const JournalEntry& entry, const std::string& name) {
  auto it = entry.record.find(name);
  if (it == entry.record.end()) return std::nullopt;
  return it->second;
}

fs::path delivery_journal_path(const fs::path& support_dir, const std::string& ledger_stem) {
  // Not "<stem>.journal": the atomic write's temporary for that would be the ledger's own.
  return support_dir / "ledgers" / (ledger_stem + ".journal.json");
}

fs::path delivery_journal_batch_path(const fs::path& support_dir, const std::string& ledger_stem,
                                     uint64_t n) {
  return support_dir / "ledgers" / (ledger_stem + ".journal-" + std::to_string(n) + ".json");
}

DeliveryJournal read_delivery_journal(const fs::path& path) {
  DeliveryJournal journal;
  journal.path = path;
  std::optional<std::string> text;
  try {
    text = read_kept_file_if_exists(path, kMaxJournalBytes);
  } catch (Error& e) {
    e.context("Can't read " + path_text(path));
    throw;
  }
  if (!text) return journal;
  try {
    journal.entries = parse_delivery_journal(*text);
  } catch (Error& e) {
    e.context("The record of earlier sends is damaged (" + path_text(path) +
              "). Move it aside to start fresh.");
    throw;
  }
  journal.on_disk = !journal.entries.empty();
  return journal;
}

std::vector<DeliveryJournal> read_delivery_journals(const fs::path& support_dir,
                                                    const std::string& ledger_stem) {
  std::vector<DeliveryJournal> files;
  DeliveryJournal main = read_delivery_journal(delivery_journal_path(support_dir, ledger_stem));
  if (main.on_disk) files.push_back(std::move(main));
  std::vector<uint64_t> batches;
  FolderListing listing = FolderListing::open(support_dir / "ledgers");
  while (const struct dirent* entry = listing.next())
    if (const auto n = batch_number(entry->d_name, ledger_stem)) batches.push_back(*n);
  std::sort(batches.begin(), batches.end());
  for (uint64_t n : batches) {
    DeliveryJournal batch =
        read_delivery_journal(delivery_journal_batch_path(support_dir, ledger_stem, n));
    // An empty batch file is still one to remove; it holds a batch number as well.
    batch.on_disk = true;
    files.push_back(std::move(batch));
  }
  return files;
}

uint64_t next_journal_batch(const std::vector<DeliveryJournal>& files,
                            const fs::path& support_dir, const std::string& ledger_stem) {
  uint64_t next = 0;
  for (const DeliveryJournal& file : files)
    if (const auto n = batch_number(file.path.filename().native(), ledger_stem);
        n && file.path.parent_path() == support_dir / "ledgers")
      next = std::max(next, *n + 1);
  return next;
}

void save_delivery_journal(const Guard& guard, DeliveryJournal& journal) {
  guard.write_atomic(journal.path, delivery_journal_text(journal));
  // Reached only when the write succeeded; after a throw the flag keeps its old value.
  journal.on_disk = !journal.entries.empty();
}

bool retire_delivery_journal(const Guard& guard, DeliveryJournal& journal) {
  journal.entries.clear();
  if (!journal.on_disk) return true;
  try {
    save_delivery_journal(guard, journal);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void clear_delivery_journal(const Guard& guard, DeliveryJournal& journal) {
  retire_delivery_journal(guard, journal);
}

bool reached_watched_folder(const JournalEntry& e, const OpenFolder& watched,
                            const fs::path& staging_dir) {
  // A path anywhere else is no staged copy of ours: what is or is not there proves nothing.
  const std::optional<fs::path> work_folder = work_folder_of(e.staged, staging_dir);
  if (!work_folder) return false;
  if (e.delivered) return true;
  struct stat st{};
  if (is_plain_name(e.name) &&
      ::fstatat(watched.fd(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_dev) == e.device &&
        static_cast<uint64_t>(st.st_ino) == e.inode)
      return true;
    if (holds_staged_content(watched, e.name, e, st)) return true;
  }
  if (!gone(e.staged)) return false;
  // A move across file systems stopped once the staged file was removed: its whole copy
  // waits under the hidden name for settle_crossings.
  if (crossing_whole(watched, e, crossing_name(e.staged))) return true;
  return is_folder_not_link(*work_folder) && is_folder_not_link(e.staged.parent_path());
}

TakenOver take_over_journal(const Guard& guard, const fs::path& support_dir,
                            const std::string& ledger_stem, const OpenFolder& watched,
                            Crossings crossings) {
  const fs::path& staging_dir = guard.staging_dir();
  TakenOver taken;
  taken.files = read_delivery_journals(support_dir, ledger_stem);
  for (DeliveryJournal& file : taken.files) {
    if (crossings == Crossings::Settle) settle_crossings(guard, file.entries, watched);
    for (const JournalEntry& entry : file.entries) {
      if (!reached_watched_folder(entry, watched, staging_dir)) continue;
      taken.arrived.push_back(entry);
      taken.arrived.back().delivered = true;
    }
  }
  return taken;
}

std::optional<std::set<fs::path>> staging_named_by_journals(const fs::path& support_dir,
                                                            const fs::path& staging_dir) {
  std::set<fs::path> named;
  try {
    for (const char* stem : kJournalStems)
      for (const DeliveryJournal& file : read_delivery_journals(support_dir, stem))
        for (const JournalEntry& entry : file.entries)
          if (!entry.delivered)
            if (auto folder = work_folder_of(entry.staged, staging_dir)) named.insert(*folder);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return named;
}

void sweep_staging_outside_journals(const Guard& guard, const fs::path& support_dir) {
  if (const auto named = staging_named_by_journals(support_dir, guard.staging_dir()))
    sweep_stale_staging(guard, *named);
}

void settle_crossings(const Guard& guard, std::vector<JournalEntry>& entries,
                      const OpenFolder& watched) {
  auto remove = [&](const std::string& crossing) { ::unlinkat(watched.fd(), crossing.c_str(), 0); };
  for (JournalEntry& e : entries) {
    try {
      // An entry naming anything but a staged copy of ours touches nothing.
      if (!is_plain_name(e.name) || !work_folder_of(e.staged, guard.staging_dir())) continue;
      const std::string crossing = crossing_name(e.staged);
      struct stat st{};
      if (::fstatat(watched.fd(), crossing.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        guard.check_write(watched.path() / crossing);
        // Still staged, the photo is sent again: its hidden copy never reached Lightroom.
        // One that cannot be named now stays for the next run, which the entry points to.
        if (!gone(e.staged) || !crossing_whole(watched, e, crossing))
          remove(crossing);
        else
          name_waiting_copy(watched, crossing, e.name, move_name(e.staged),
                            delivery_siblings(e.staged, false));
      }
      // The sidecar moves first: one whose staged file is gone joins the photo's stem, as
      // a move that finished would have left it.
      for (const char* extension : {".xmp", ".XMP"}) {
        const fs::path sidecar = fs::path(e.staged).replace_extension(extension);
        const std::string waiting = crossing_name(sidecar);
        if (::fstatat(watched.fd(), waiting.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        guard.check_write(watched.path() / waiting);
        std::string name = fs::path(e.name).replace_extension(".xmp").native();
        if (!gone(sidecar) || !S_ISREG(st.st_mode) ||
            !name_waiting_copy(watched, waiting, name, {}, {}))
          remove(waiting);
      }
    } catch (const std::exception&) {
      // Left as found; the staged file or the waiting copy tells the next run again.
    }
  }
  flush_names(watched);
}

}  // namespace sorvane
