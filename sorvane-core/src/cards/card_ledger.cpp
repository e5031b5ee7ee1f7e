/*
 * Turns the bytes of the ledger file into a CardLedger and back. Reading goes from
 * read_card_ledger, which loads the file, through parse_card_ledger to read_entry, which checks
 * one row; a fault in a row travels back up and gains the message naming the file. Writing builds
 * the whole text in memory and hands it to the guard. The ledger carries its path from reading to
 * writing, so it goes back where it came from. No function here takes the lock; a caller that
 * reads, changes and writes must hold it throughout.
 */
#include "cards/card_ledger.hpp"

#include <fmt/format.h>

#include <utility>

#include "foundation/error.hpp"
#include "foundation/file_read.hpp"
#include "foundation/guard.hpp"
#include "foundation/json_output.hpp"
#include "foundation/strict_json.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

std::string damaged_message(const fs::path& path) {
  return fmt::format("The record of earlier sends is damaged ({}). Move it aside to start fresh.",
                     path_text(path));
}

// The two backup members are looked up with find and may be absent, which leaves their fields
// unset. Members with other names are not looked at, so the next write drops them.
CardImport read_entry(const JsonValue& value) {
  if (!value.is_object())
    throw value.fault(
        fmt::format("invalid type: {}, expected struct CardImport", json_type_name(value.type())));
  if (const JsonMember* dup = value.first_duplicate())
    throw JsonError(fmt::format("duplicate field `{}`", dup->key), dup->key_position);
  CardImport row;
  row.imported_at = value.at("imported_at").as_string();
  row.card = value.at("card").as_string();
  if (const JsonValue* v = value.find("backup_path"))
    if (auto text = v->as_optional_string()) row.backup_path = fs::path(*text);
  if (const JsonValue* v = value.find("backup_sha256")) row.backup_sha256 = v->as_optional_string();
  row.size = value.at("size").as_uint64();
  row.sent_to_lightroom = value.at("sent_to_lightroom").as_bool();
  return row;
}

}  // namespace

fs::path card_ledger_path(const fs::path& support_dir) {
  return support_dir / "ledgers" / "card-imports.json";
}

fs::path card_ledger_lock_path(const fs::path& support_dir) {
  return support_dir / "card-imports.lock";
}

CardLedger parse_card_ledger(std::string_view bytes, const fs::path& path) {
  CardLedger ledger;
  ledger.path = path;
  try {
    // Repeated keys are allowed at the top (the last one wins) but not inside a row,
    // so the reader keeps them and the rows check for themselves.
    JsonValue doc = parse_strict_json(bytes, JsonDuplicates::Keep);
    if (!doc.is_object())
      throw doc.fault(fmt::format("invalid type: {}, expected a map", json_type_name(doc.type())));
    // Each row is read before it is stored, so a fault in a row that a later duplicate key would
    // replace still refuses the whole ledger.
    for (const JsonMember& member : doc.members())
      ledger.entries.insert_or_assign(member.key, read_entry(member.value));
  } catch (Error& e) {
    // The plain throw passes on the same object, so the added context goes with it and its own
    // type is kept.
    e.context(damaged_message(path));
    throw;
  }
  return ledger;
}

CardLedger read_card_ledger(const fs::path& support_dir) {
  fs::path path = card_ledger_path(support_dir);
  std::optional<std::string> bytes;
  try {
    bytes = read_file_if_exists(path);
  } catch (Error& e) {
    e.context(fmt::format("Can't read {}", path_text(path)));
    throw;
  }
  // Only a missing file counts as empty; a file that exists with no bytes in it goes on to the
  // parser.
  if (!bytes) {
    CardLedger empty;
    empty.path = path;
    return empty;
  }
  return parse_card_ledger(*bytes, path);
}

std::string card_ledger_text(const CardLedger& ledger) {
  // Without this case the code below would give an opening brace, a line feed and a closing brace.
  if (ledger.entries.empty()) return "{}";
  // Written by hand rather than through one big document: a JSON object keeps its
  // members in a list searched on every insertion, too slow for a ledger of many rows.
  const auto quoted = [](const std::string& text) {
    try {
      // Strict: a path that is not UTF-8 must not be recorded as some other path.
      return ordered_json(text).dump(-1, ' ', false, ordered_json::error_handler_t::strict);
    } catch (const ordered_json::exception& e) {
      throw Error(fmt::format("Can't write the card ledger: {}", e.what()));
    }
  };
  const auto optional = [&](const std::optional<std::string>& text) {
    return text ? quoted(*text) : std::string("null");
  };
  std::string out = "{";
  bool first = true;
  for (const auto& [key, row] : ledger.entries) {
    if (!first) out += ',';
    first = false;
    out += "\n  ";
    out += quoted(key);
    out += ": {\n    \"imported_at\": ";
    out += quoted(row.imported_at);
    out += ",\n    \"card\": ";
    out += quoted(row.card);
    out += ",\n    \"backup_path\": ";
    // The path's native bytes go to quoted unconverted, so its UTF-8 check sees exactly what would
    // be recorded.
    out += optional(row.backup_path ? std::optional(row.backup_path->native()) : std::nullopt);
    out += ",\n    \"backup_sha256\": ";
    out += optional(row.backup_sha256);
    out += ",\n    \"size\": ";
    out += std::to_string(row.size);
    out += ",\n    \"sent_to_lightroom\": ";
    out += row.sent_to_lightroom ? "true" : "false";
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

void write_card_ledger(const Guard& guard, const CardLedger& ledger) {
  // The text is complete before write_atomic is entered, so a row that can't be written throws
  // before the file is touched.
  guard.write_atomic(ledger.path, card_ledger_text(ledger));
}

}  // namespace sorvane
