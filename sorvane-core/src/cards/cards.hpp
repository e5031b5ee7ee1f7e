#pragma once
// Camera cards: scanning one card for its photos and videos, describing every
// inserted card, and choosing the card a command works on. A card is only ever read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json_output.hpp"
#include "foundation/media.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;

// One photo or video found on a card.
struct CardFile {
  fs::path path;         // the card folder joined with the names met on the way down
  std::string name;      // the file's own name, invalid UTF-8 as U+FFFD
  uint64_t size = 0;     // from the entry's own status (links not followed)
  int64_t modified = 0;  // whole seconds since 1970 UTC; 0 when missing or earlier
  FileKind kind = FileKind::Raw;
};

// "name|size|modified": names a card file independently of card and folder.
using CardImportKey = std::string;
CardImportKey card_import_key(const CardFile& file);

// Appends a CardFile for every media file below `folder`, at any depth. Entries whose
// name begins with "." are skipped (hidden folders are never entered), symbolic links
// are neither counted nor followed. Never fails: what cannot be read is left out.
void scan_card(const fs::path& folder, std::vector<CardFile>& files);

// Puts a scan in ascending order of path, component by component, each component as
// raw bytes ("A/B" before "A.B/C"); equal paths keep their order.
void sort_scan(std::vector<CardFile>& files);
// The ordering sort_scan uses.
bool path_bytes_less(const fs::path& a, const fs::path& b);

// A card's name: its folder's last component as text (invalid UTF-8 as U+FFFD);
// empty when the path has no ordinary last component.
std::string card_name(const fs::path& card);

struct CardSummary {
  std::string name;
  fs::path path;
  uint64_t files = 0;
  uint64_t raw = 0;           // Raw or Dng
  uint64_t jpeg = 0;          // Jpeg or Heic
  uint64_t other_photos = 0;  // Tiff, Png or OtherImage
  uint64_t video = 0;
  uint64_t bytes = 0;
  std::string size;  // byte-size text of bytes
  uint64_t new_files = 0;
  uint64_t new_bytes = 0;
};

// One summary per card under the context's volumes root, in the order of
// list_camera_cards, counted against the card ledger. Throws only the card
// ledger's error, unchanged.
std::vector<CardSummary> card_summaries(const RunContext& context);

// The JSON array of card objects, keys in the order name, path, files, raw, jpeg,
// other_photos, video, bytes, size, new_files, new_bytes. A path that is not valid
// UTF-8 is written with U+FFFD.
ordered_json cards_json(const std::vector<CardSummary>& cards);

// The card a command works on, always one of list_camera_cards(volumes_root) as
// listed. With `card`, the listed card that resolves to the same place; without,
// the only inserted card. Throws Error (a single message) when there is no such card,
// no card at all, or more than one and none chosen.
fs::path find_card(const fs::path& volumes_root, const std::optional<fs::path>& card);

}  // namespace sorvane
