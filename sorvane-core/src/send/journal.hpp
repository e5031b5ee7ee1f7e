#pragma once
// The delivery journal: before a batch's staged copies are moved into the watched folder,
// which staged file goes to which name there is written down, durably, beside the
// ledgers. A run that stops part-way (a kill, a power cut, a ledger that could not be
// written) leaves it behind, and the next run of the same command reads it before
// anything else: an entry whose name in the watched folder holds the staged file counts
// as delivered and gets its ledger row then, so no photo reaches Lightroom twice.
//
// A command keeps its journal in one file, and send-files (which has no ledger, and so
// keeps a whole run's deliveries) in one more file per batch, so that what a batch
// writes does not grow with the batches before it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

namespace fs = std::filesystem;
class Guard;
class OpenFolder;

// The ledger stems the journals complete, one per delivering command.
inline constexpr const char* kCardImportsJournal = "card-imports";
inline constexpr const char* kPhotosSentJournal = "photos-sent";
inline constexpr const char* kSendFilesJournal = "send-files";

struct JournalEntry {
  fs::path staged;   // the staged copy, as it was before the move
  std::string name;  // its name in the watched folder
  // The staged copy's identity: a move within one file system keeps the file (device and
  // inode); a move across file systems copies it (size and, then, its SHA-256).
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  std::string sha256;      // empty unless the move copies
  bool delivered = false;  // known to have arrived (moved by this run)
  // What the command records for the file once it arrived (a ledger row's fields).
  std::map<std::string, std::string> record;
};

// The record's field `name`, when the entry has it.
std::optional<std::string> record_field(const JournalEntry& entry, const std::string& name);

struct DeliveryJournal {
  fs::path path;
  std::vector<JournalEntry> entries;
  bool on_disk = false;  // the file may still hold entries: a clear is due
};

// <support_dir>/ledgers/<ledger_stem>.journal.json, beside the ledger it completes.
fs::path delivery_journal_path(const fs::path& support_dir, const std::string& ledger_stem);
// <support_dir>/ledgers/<ledger_stem>.journal-<n>.json, the file of one batch.
fs::path delivery_journal_batch_path(const fs::path& support_dir, const std::string& ledger_stem,
                                     uint64_t n);

// The file's text, and its entries read back from such a text. The reader throws on
// anything else (not one strict JSON document, not a list of whole entries, a number that
// is not a whole one, a field given twice).
std::string delivery_journal_text(const DeliveryJournal& journal);
std::vector<JournalEntry> parse_delivery_journal(std::string_view text);

// The most a journal file may hold: far more than a batch's entries or a stopped send's.
inline constexpr size_t kMaxJournalBytes = 64u << 20;

// A missing file gives an empty journal. A link at its name, a FIFO, a device or a file
// over kMaxJournalBytes is refused unread. Throws Error "Can't read {path}" with the
// reason, or "The record of earlier sends is damaged ({path}). Move it aside to start
// fresh." with the fault and where it is.
DeliveryJournal read_delivery_journal(const fs::path& path);

// A command's journal files: the one file first, then the batch files in batch order.
// Each missing file is left out; throws as read_delivery_journal.
std::vector<DeliveryJournal> read_delivery_journals(const fs::path& support_dir,
                                                    const std::string& ledger_stem);
// The number after the highest batch file among `files` (0 when there is none).
uint64_t next_journal_batch(const std::vector<DeliveryJournal>& files,
                            const fs::path& support_dir, const std::string& ledger_stem);

// Replaces the file whole through Guard::write_atomic; the previous file stays whole on
// failure (the error is thrown unchanged).
void save_delivery_journal(const Guard& guard, DeliveryJournal& journal);

// Writes the journal empty when it may still hold entries on disk. Never fails: an entry
// left over is found delivered and already recorded by the next run.
void clear_delivery_journal(const Guard& guard, DeliveryJournal& journal);
// The same, for a caller that may remove what the entries name only once they are gone
// from the disk: false (the error logged nowhere) when the file could not be written.
bool retire_delivery_journal(const Guard& guard, DeliveryJournal& journal);

// True when the entry reached `watched`. Only an entry whose staged path lies in a work
// folder of `staging_dir` counts at all; then it arrived when it was moved by this run,
// or its name there holds the staged file (the same inode, or for a copy the same size
// and SHA-256), or the staged copy is gone while its whole copy waits under the hidden
// name of a move across file systems (see crossing_name) or while its work folder is
// still there (only a move takes a staged file away, and Lightroom may have imported it
// from the folder since). Never fails.
bool reached_watched_folder(const JournalEntry& entry, const OpenFolder& watched,
                            const fs::path& staging_dir);

// What a command's journal files say arrived, read before anything else of a run: the
// entries that reached the watched folder, marked delivered, in the order written. With
// Crossings::Settle (a run that may write, never a dry run or a plan) the moves across
// file systems a stopped run left half done are finished or undone first (see
// settle_crossings), for the entries inside the staging folder only.
struct TakenOver {
  std::vector<DeliveryJournal> files;  // as read, entries and all
  std::vector<JournalEntry> arrived;
};
enum class Crossings { Leave, Settle };
TakenOver take_over_journal(const Guard& guard, const fs::path& support_dir,
                            const std::string& ledger_stem, const OpenFolder& watched,
                            Crossings crossings);

// The work folders of `staging_dir` whose state an entry of any command's journal still
// relies on (an entry not yet known to be delivered): a sweep must leave them, whatever
// their age. None when a journal cannot be read, for then nothing is known to be free.
std::optional<std::set<fs::path>> staging_named_by_journals(const fs::path& support_dir,
                                                            const fs::path& staging_dir);
// sweep_stale_staging passing over those folders; no sweep at all while a journal cannot
// be read. Never fails.
void sweep_staging_outside_journals(const Guard& guard, const fs::path& support_dir);

// Finishes or undoes the moves across file systems that a stopped run left half done, for
// a run that may write (never a dry run): a whole waiting copy whose staged file is gone
// takes the entry's name (or, when that is taken, the next free one, and the entry's name
// changes); a waiting copy whose staged file is still there, or that is not whole, is
// removed (the file is sent again). A waiting sidecar joins the photo's stem, or goes
// when its staged file is still there. Never fails: what cannot be done stays as found.
void settle_crossings(const Guard& guard, std::vector<JournalEntry>& entries,
                      const OpenFolder& watched);

}  // namespace sorvane
