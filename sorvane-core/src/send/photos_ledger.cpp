/*
 * Turns the record of sent photos into JSON and back. Reading goes from the file through the
 * strict parser to one PhotoSent per id; saving builds the whole text again and replaces the file.
 * read_sent_photos_ledger fills in the path that save_sent_photos_ledger writes to, so a ledger
 * should come from the former before it is changed and saved.
 */
#include "send/photos_ledger.hpp"

#include "foundation/error.hpp"
#include "foundation/file_read.hpp"
#include "foundation/guard.hpp"
#include "foundation/json_output.hpp"
#include "foundation/run_context.hpp"
#include "foundation/strict_json.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

PhotoSent read_entry(const JsonValue& value) {
  // The parser was told to keep duplicates, so this check has to refuse them before any field is
  // looked up.
  if (const JsonMember* again = value.first_duplicate())
    throw JsonError("duplicate field `" + again->key + "`", again->key_position);
  PhotoSent entry;
  entry.sent_at = value.at("sent_at").as_string();
  entry.filename = value.at("filename").as_string();
  for (const JsonValue& name : value.at("delivered").items())
    entry.delivered.push_back(name.as_string());
  // The writer puts null for a photo without a catalog, so both null and an absent field have to
  // be accepted.
  if (const JsonValue* catalog = value.find("catalog"))
    entry.catalog = catalog->as_optional_string();
  return entry;
}

}  // namespace

fs::path sent_photos_ledger_path(const RunContext& context) {
  return context.support_dir / "ledgers" / (std::string("photos-sent") + ".json");
}

fs::path sent_photos_lock_path(const RunContext& context) {
  return context.support_dir / "photos-sent.lock";
}

std::map<std::string, PhotoSent> parse_sent_photos_ledger(std::string_view text) {
  // Duplicates are allowed through the parser so that an id given twice at the top
  // keeps its last entry, while a field given twice inside an entry is refused.
  JsonValue doc = parse_strict_json(text, JsonDuplicates::Keep);
  if (!doc.is_object())
    throw doc.fault(std::string("invalid type: ") + json_type_name(doc.type()) +
                    ", expected a map");
  std::map<std::string, PhotoSent> entries;
  for (const JsonMember& member : doc.members()) {
    if (!member.value.is_object())
      throw member.value.fault(std::string("invalid type: ") + json_type_name(member.value.type()) +
                               ", expected struct PhotoSent");
    // Assignment lets a later entry for the same id replace the earlier one, yet each is read in
    // full, so a fault in a replaced entry still throws.
    entries[member.key] = read_entry(member.value);
  }
  return entries;
}

std::string sent_photos_ledger_text(const SentPhotosLedger& ledger) {
  // ordered_json keeps insertion order: fields stay as written below and ids follow the map's
  // order, so equal ledgers give equal text.
  ordered_json doc = ordered_json::object();
  for (const auto& [id, entry] : ledger.entries) {
    ordered_json e = ordered_json::object();
    e["sent_at"] = entry.sent_at;
    e["filename"] = entry.filename;
    e["delivered"] = entry.delivered;
    e["catalog"] = entry.catalog ? ordered_json(*entry.catalog) : ordered_json(nullptr);
    doc[id] = std::move(e);
  }
  return pretty_json(doc);
}

SentPhotosLedger read_sent_photos_ledger(const RunContext& context) {
  SentPhotosLedger ledger;
  ledger.path = sent_photos_ledger_path(context);
  std::optional<std::string> text;
  try {
    text = read_file_if_exists(ledger.path);
  } catch (Error& e) {
    e.context("Can't read " + path_text(ledger.path));
    // Rethrows the same error object, now with the context added.
    throw;
  }
  // The path is already set, so saving this empty ledger later creates the file.
  if (!text) return ledger;
  try {
    ledger.entries = parse_sent_photos_ledger(*text);
  } catch (Error& e) {
    // Damage is an error, not an empty ledger: the next save would otherwise overwrite the earlier
    // entries.
    e.context("The record of earlier sends is damaged (" + path_text(ledger.path) +
              "). Move it aside to start fresh.");
    throw;
  }
  return ledger;
}

void save_sent_photos_ledger(const Guard& guard, const SentPhotosLedger& ledger) {
  guard.write_atomic(ledger.path, sent_photos_ledger_text(ledger));
}

}  // namespace sorvane
