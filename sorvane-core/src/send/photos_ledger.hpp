#pragma once
// The sent-photos ledger, ledgers/photos-sent.json in the support folder: one entry per
// Photos id that had at least one file delivered. Read fresh by each run, replaced whole.
// A send holds the lock on sent_photos_lock_path from before it reads the ledger until
// it ends, so two sends never work from, and write back, two views of it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

namespace fs = std::filesystem;
class Guard;
struct RunContext;

struct PhotoSent {
  std::string sent_at;                 // local time, "%Y-%m-%d %H:%M:%S"
  std::string filename;                // the photo's filename as Photos gave it
  std::vector<std::string> delivered;  // names the files arrived under, in delivery order
  std::optional<std::string> catalog;  // the target catalog's name, if any
};

struct SentPhotosLedger {
  fs::path path;
  std::map<std::string, PhotoSent> entries;  // keyed by Photos id, in byte order
};

// <support folder>/ledgers/photos-sent.json
fs::path sent_photos_ledger_path(const RunContext& context);

// <support folder>/photos-sent.lock (see RunLock)
fs::path sent_photos_lock_path(const RunContext& context);

// The entries of a ledger file's text. Throws Error with the reader's fault (line and
// column) for anything but one object of entries, an empty text included; unknown keys
// are ignored, a missing "catalog" reads as null, a key given twice in an entry is a fault.
std::map<std::string, PhotoSent> parse_sent_photos_ledger(std::string_view text);

// Pretty JSON with two-space indentation, no final line feed; "{}" when empty.
std::string sent_photos_ledger_text(const SentPhotosLedger& ledger);

// A missing file gives an empty ledger. Throws "Can't read {path}: <reason>" or
// "The record of earlier sends is damaged ({path}). Move it aside to start fresh.: <fault>".
SentPhotosLedger read_sent_photos_ledger(const RunContext& context);

// Replaces the file whole through Guard::write_atomic (which makes "ledgers" when needed).
void save_sent_photos_ledger(const Guard& guard, const SentPhotosLedger& ledger);

}  // namespace sorvane
