#pragma once
// The card ledger, ledgers/card-imports.json in the support folder: every card file an
// import finished for, keyed by its CardImportKey. Read fresh by each command that
// needs it, replaced whole through Guard::write_atomic. An import holds the lock on
// card_ledger_lock_path from before it reads the ledger until it ends, so two imports
// never work from, and write back, two views of it; readers take no lock.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cards/cards.hpp"

namespace sorvane {

namespace fs = std::filesystem;
class Guard;

struct CardImport {
  std::string imported_at;  // local time "%Y-%m-%d %H:%M:%S"
  std::string card;         // the card's name
  std::optional<fs::path> backup_path;
  std::optional<std::string> backup_sha256;
  uint64_t size = 0;
  bool sent_to_lightroom = false;
};

struct CardLedger {
  fs::path path;                                // the file written back to
  std::map<CardImportKey, CardImport> entries;  // ordered by the keys' bytes
};

// <support_dir>/ledgers/card-imports.json
fs::path card_ledger_path(const fs::path& support_dir);

// <support_dir>/card-imports.lock (see RunLock)
fs::path card_ledger_lock_path(const fs::path& support_dir);

// A missing file is an empty ledger (nothing is created). Throws Error
// "Can't read {path}" with the system's reason behind it, or "The record of earlier
// sends is damaged ({path}). Move it aside to start fresh." with the reader's fault
// (line and column) behind it; the file is left as it is.
CardLedger read_card_ledger(const fs::path& support_dir);

// Parses ledger bytes read from `path` (used in messages); throws as read_card_ledger.
CardLedger parse_card_ledger(std::string_view bytes, const fs::path& path);

// The written form: pretty JSON with two-space indentation, keys in byte order, each
// row's members in the order imported_at, card, backup_path, backup_sha256, size,
// sent_to_lightroom; "{}" when empty; no final line feed. Throws Error when a text
// (a backup path) is not valid UTF-8.
std::string card_ledger_text(const CardLedger& ledger);

// Replaces the ledger file with card_ledger_text through the guard; the previous
// file stays whole on failure. Throws the guard's or the system's error unchanged.
void write_card_ledger(const Guard& guard, const CardLedger& ledger);

}  // namespace sorvane
