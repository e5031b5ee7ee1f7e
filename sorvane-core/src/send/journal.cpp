#include "send/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <optional>

#include "foundation/error.hpp"
#include "foundation/file_digest.hpp"
#include "foundation/file_read.hpp"
#include "foundation/guard.hpp"
#include "foundation/json_output.hpp"
#include "foundation/staging.hpp"
#include "foundation/text.hpp"
#include "send/deliver.hpp"

namespace sorvane {

using nlohmann::json;

namespace {

// A count or an identity of the file system: a damaged journal's negative, fractional or
// oversized number is refused rather than converted.
uint64_t whole_number(const json& entry, const char* key) {
  const json& v = entry.at(key);
  if (!v.is_number_unsigned()) throw Error(std::string("expected a whole number for ") + key);
  return v.get<uint64_t>();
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
  const json doc = json::parse(text);
  if (!doc.is_array()) throw Error("expected a list of deliveries");
  std::vector<JournalEntry> entries;
  for (const json& e : doc) {
    JournalEntry entry;
    entry.staged = e.at("staged").get<std::string>();
    entry.name = e.at("name").get<std::string>();
    entry.device = whole_number(e, "device");
    entry.inode = whole_number(e, "inode");
    entry.size = whole_number(e, "size");
    entry.sha256 = e.at("sha256").get<std::string>();
    entry.delivered = e.at("delivered").get<bool>();
    entry.record = e.at("record").get<std::map<std::string, std::string>>();
    entries.push_back(std::move(entry));
  }
  return entries;
}

namespace {

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool same_content(const OpenFolder& watched, const JournalEntry& e, const struct stat& st) {
  if (e.sha256.empty() || static_cast<uint64_t>(st.st_size) != e.size) return false;
  try {
    return sha256_file(watched, e.name).sha256 == e.sha256;
  } catch (const std::exception&) {
    return false;
  }
}

// The whole copy a move across file systems left under its hidden name, as the entry
// describes the staged file (its size and, when the journal has it, its SHA-256).
bool crossing_whole(const OpenFolder& watched, const JournalEntry& e, const std::string& crossing) {
  struct stat st{};
  if (::fstatat(watched.fd(), crossing.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != e.size)
    return false;
  if (e.sha256.empty()) return true;
  try {
    return sha256_file(watched, crossing).sha256 == e.sha256;
  } catch (const std::exception&) {
    return false;
  }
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

std::optional<std::string> record_field(const JournalEntry& entry, const std::string& name) {
  auto it = entry.record.find(name);
  if (it == entry.record.end()) return std::nullopt;
  return it->second;
}

fs::path delivery_journal_path(const fs::path& support_dir, const std::string& ledger_stem) {
  // Not "<stem>.journal": the atomic write's temporary for that would be the ledger's own.
  return support_dir / "ledgers" / (ledger_stem + ".journal.json");
}

DeliveryJournal read_delivery_journal(const fs::path& path) {
  DeliveryJournal journal;
  journal.path = path;
  std::optional<std::string> text;
  try {
    text = read_file_if_exists(path);
  } catch (Error& e) {
    e.context("Can't read " + path_text(path));
    throw;
  }
  if (!text) return journal;
  try {
    journal.entries = parse_delivery_journal(*text);
  } catch (const std::exception& e) {
    throw Error(e.what()).context("The record of earlier sends is damaged (" + path_text(path) +
                                  "). Move it aside to start fresh.");
  }
  journal.on_disk = !journal.entries.empty();
  return journal;
}

void save_delivery_journal(const Guard& guard, DeliveryJournal& journal) {
  guard.write_atomic(journal.path, delivery_journal_text(journal));
  journal.on_disk = !journal.entries.empty();
}

void clear_delivery_journal(const Guard& guard, DeliveryJournal& journal) {
  journal.entries.clear();
  if (!journal.on_disk) return;
  try {
    save_delivery_journal(guard, journal);
  } catch (const std::exception&) {
  }
}

bool reached_watched_folder(const JournalEntry& e, const OpenFolder& watched) {
  if (e.delivered) return true;
  struct stat st{};
  if (is_plain_name(e.name) &&
      ::fstatat(watched.fd(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_dev) == e.device &&
        static_cast<uint64_t>(st.st_ino) == e.inode)
      return true;
    if (same_content(watched, e, st)) return true;
  }
  // A move across file systems stopped once the staged file was removed: its whole copy
  // waits under the hidden name for settle_crossings.
  if (gone(e.staged) && crossing_whole(watched, e, crossing_name(e.staged))) return true;
  struct stat folder{};
  return gone(e.staged) && ::stat(e.staged.parent_path().c_str(), &folder) == 0 &&
         S_ISDIR(folder.st_mode);
}

void settle_crossings(const Guard& guard, std::vector<JournalEntry>& entries,
                      const OpenFolder& watched) {
  auto remove = [&](const std::string& crossing) { ::unlinkat(watched.fd(), crossing.c_str(), 0); };
  for (JournalEntry& e : entries) {
    try {
      if (!is_plain_name(e.name)) continue;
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
