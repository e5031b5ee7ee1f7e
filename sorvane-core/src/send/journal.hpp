#pragma once
// The delivery journal: before a batch's staged copies are moved into the watched folder,
// which staged file goes to which name there is written down, durably, beside the
// ledgers. A run that stops part-way (a kill, a power cut, a ledger that could not be
// written) leaves it behind, and the next run of the same command reads it before
// anything else: an entry whose name in the watched folder holds the staged file counts
// as delivered and gets its ledger row then, so no photo reaches Lightroom twice.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

namespace fs = std::filesystem;
class Guard;
class OpenFolder;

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

// The file's text, and its entries read back from such a text. The reader throws on
// anything else (not JSON, not a list of whole entries, a number that is not a whole one).
std::string delivery_journal_text(const DeliveryJournal& journal);
std::vector<JournalEntry> parse_delivery_journal(std::string_view text);

// A missing file gives an empty journal. Throws Error "Can't read {path}" or "The record
// of earlier sends is damaged ({path}). Move it aside to start fresh." with the fault.
DeliveryJournal read_delivery_journal(const fs::path& path);

// Replaces the file whole through Guard::write_atomic; the previous file stays whole on
// failure (the error is thrown unchanged).
void save_delivery_journal(const Guard& guard, DeliveryJournal& journal);

// Writes the journal empty when it may still hold entries on disk. Never fails: an entry
// left over is found delivered and already recorded by the next run.
void clear_delivery_journal(const Guard& guard, DeliveryJournal& journal);

// True when the entry reached `watched`: it was moved by this run, or its name there
// holds the staged file (the same inode, or for a copy the same size and SHA-256), or the
// staged copy is gone while its whole copy waits under the hidden name of a move across
// file systems (see crossing_name) or while its staging folder is still there (only a
// move takes a staged file away, and Lightroom may have imported it from the folder
// since). Never fails.
bool reached_watched_folder(const JournalEntry& entry, const OpenFolder& watched);

// Finishes or undoes the moves across file systems that a stopped run left half done, for
// a run that may write (never a dry run): a whole waiting copy whose staged file is gone
// takes the entry's name (or, when that is taken, the next free one, and the entry's name
// changes); a waiting copy whose staged file is still there, or that is not whole, is
// removed (the file is sent again). A waiting sidecar joins the photo's stem, or goes
// when its staged file is still there. Never fails: what cannot be done stays as found.
void settle_crossings(const Guard& guard, std::vector<JournalEntry>& entries,
                      const OpenFolder& watched);

}  // namespace sorvane
