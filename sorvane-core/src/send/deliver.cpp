#include "send/deliver.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string>

#include "foundation/error.hpp"
#include "foundation/file_digest.hpp"
#include "foundation/guard.hpp"
#include "foundation/media.hpp"
#include "foundation/staging.hpp"
#include "foundation/text.hpp"

namespace sorvane {

namespace {

// Not following a link: a sidecar that is a link would carry whatever file it names
// into the watched folder, and links are never sent, photos or not.
bool regular_file_at(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

fs::path with_extension(fs::path path, const char* extension) {
  path.replace_extension(extension);
  return path;
}

// An XMP name: exactly "xmp" in any case after the last '.', which is not the first
// character.
bool is_xmp_name(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return ascii_lower(std::string_view(name).substr(dot + 1)) == "xmp";
}

// The sidecar's name for a photo's delivered name: the same stem.
std::string sidecar_name(const std::string& photo_name) {
  return with_extension(fs::path(photo_name), ".xmp").native();
}

}  // namespace

std::optional<fs::path> xmp_sidecar(const fs::path& path) {
  try {
    if (media_kind(path) != FileKind::Raw) return std::nullopt;
    for (const char* extension : {".xmp", ".XMP"}) {
      fs::path candidate = with_extension(path, extension);
      if (regular_file_at(candidate)) return candidate;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

StagedCopy stage_at(const Guard& guard, const StagingSpot& spot) {
  // A staged name matters to nothing after a power cut (staging is cleared, and the
  // watched folder gets its own name by the move), so the staging folder is not flushed.
  StagedCopy staged{copy_new(guard, spot.file, spot.staged, CopyCache::Keep, NameFlush::Caller)
                        .sha256,
                    std::nullopt};
  if (!spot.sidecar) return staged;
  try {
    copy_new(guard, *spot.sidecar, with_extension(spot.staged, ".xmp"), CopyCache::Keep,
             NameFlush::Caller);
  } catch (const std::exception& e) {
    staged.warning = fmt::format("sidecar not copied for {}: {}", path_text(spot.file), e.what());
  }
  return staged;
}

StagingSpot StagingPlan::place(const fs::path& file) {
  const std::string name = lossy_utf8(file.filename().native());
  const bool raw = media_kind(file) == FileKind::Raw;
  const std::string folded = unicode_lower(name);
  const std::vector<std::string> siblings =
      raw ? std::vector<std::string>{"xmp"} : std::vector<std::string>{};
  auto taken_in = [this](int n) {
    return [&names = taken_[n]](const std::string& candidate) { return names.count(candidate) > 0; };
  };
  StagingSpot spot{file, {}, std::nullopt};
  Given given{0, folded};
  if (names_ == StagedNames::NumberedNames) {
    const uint64_t k = first_free_number(folded, siblings, taken_in(0));
    spot.staged = staging_ / numbered_name(name, k);
    given.name = numbered_name(folded, k);
  } else {
    while (first_free_number(folded, siblings, taken_in(given.subfolder)) != 0) ++given.subfolder;
    spot.staged = given.subfolder == 0 ? staging_ / name
                                       : staging_ / std::to_string(given.subfolder) / name;
    spot.sidecar = raw ? xmp_sidecar(file) : std::nullopt;
    // Kept for every RAW file, with a sidecar or not: another RAW file's sidecar beside it
    // would be delivered as its own.
    if (raw) taken_[given.subfolder].insert(fs::path(folded).stem().native() + ".xmp");
  }
  taken_[given.subfolder].insert(given.name);
  given_[spot.staged] = given;
  return spot;
}

void StagingPlan::release(const StagingSpot& spot) {
  const auto it = given_.find(spot.staged);
  if (it == given_.end()) return;
  taken_[it->second.subfolder].erase(it->second.name);
  given_.erase(it);
}

std::vector<fs::path> StagingPlan::subfolders() const {
  std::vector<fs::path> out;
  for (const auto& [n, names] : taken_)
    if (n > 0 && !names.empty()) out.push_back(staging_ / std::to_string(n));
  return out;
}

std::vector<std::string> delivery_siblings(const fs::path& file, bool with_sidecar) {
  if (media_kind(file) != FileKind::Raw) return {};
  std::vector<std::string> siblings{"xmp"};
  if (with_sidecar) {
    const std::string own = ascii_lower(file.extension().native().substr(
        file.extension().native().empty() ? 0 : 1));
    for (const std::string& extension : raw_extensions())
      if (extension != own) siblings.push_back(extension);
  }
  return siblings;
}

std::optional<PlannedMove> DeliveryPlanner::plan(const fs::path& staged) {
  const std::string name = lossy_utf8(staged.filename().native());
  if (is_xmp_name(name)) return std::nullopt;
  PlannedMove move{staged, xmp_sidecar(staged), {}, {}};
  if (::stat(staged.c_str(), &move.status) != 0) {
    // Only a sweep or another process takes a staged copy away before its move: the file
    // was not sent, and the run must say so.
    if (errno == ENOENT) throw Error(kStagedCopyVanished);
    throw Error::from_errno(errno, "can't examine " + path_text(staged));
  }
  move.siblings = delivery_siblings(staged, move.sidecar.has_value());
  move.name = find_free_name(watched_, move_name(staged), move.siblings,
                             [&](const std::string& n) { return taken_.count(unicode_lower(n)) > 0; });
  taken_.insert(unicode_lower(move.name));
  if (!move.siblings.empty()) taken_.insert(unicode_lower(sidecar_name(move.name)));
  return move;
}

std::string move_planned(const Guard& guard, const PlannedMove& move, const OpenFolder& watched,
                         const std::function<void(const std::string& name)>& renamed) {
  const std::string own = move_name(move.staged);
  auto next_name = [&] {
    std::string name = find_free_name(watched, own, move.siblings);
    if (renamed) renamed(name);
    return name;
  };
  std::string name = move.name;
  for (int attempt = 0; attempt < 1000; ++attempt, name = next_name()) {
    // The sidecar goes first, so Lightroom never imports the photo without it.
    if (move.sidecar && !move_no_overwrite(guard, *move.sidecar, watched, sidecar_name(name)))
      continue;
    if (move_no_overwrite(guard, move.staged, watched, name)) return name;
    if (!move.sidecar) continue;
    // The photo's name was taken after the sidecar moved; the photo still arrives whole.
    for (int late = 0; late < 1000; ++late) {
      name = next_name();
      if (move_no_overwrite(guard, move.staged, watched, name)) return name;
    }
    break;
  }
  throw Error("no free name");
}

std::vector<JournaledOutcome> deliver_journaled(const Guard& guard, const OpenFolder& watched,
                                                DeliveryJournal& journal,
                                                const std::vector<JournaledItem>& items,
                                                WithoutJournal without,
                                                const std::function<bool(size_t)>& stop) {
  using Kind = JournaledOutcome::Kind;
  std::vector<JournaledOutcome> outcomes(items.size());
  struct stat folder_st{};
  const bool folder_known = ::fstat(watched.fd(), &folder_st) == 0;
  DeliveryPlanner planner(watched);
  const size_t batch_start = journal.entries.size();
  std::vector<std::optional<PlannedMove>> moves(items.size());
  std::vector<size_t> entry_of(items.size(), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    try {
      moves[i] = planner.plan(items[i].staged);
      if (!moves[i]) continue;
      const struct stat& st = moves[i]->status;
      JournalEntry entry;
      entry.staged = items[i].staged;
      entry.name = moves[i]->name;
      entry.device = static_cast<uint64_t>(st.st_dev);
      entry.inode = static_cast<uint64_t>(st.st_ino);
      entry.size = static_cast<uint64_t>(st.st_size);
      entry.sha256 = items[i].sha256;
      // A move to another file system copies: only the content tells the copy again.
      if (entry.sha256.empty() && (!folder_known || st.st_dev != folder_st.st_dev))
        entry.sha256 = sha256_file(items[i].staged).sha256;
      entry.record = items[i].record;
      entry_of[i] = journal.entries.size();
      journal.entries.push_back(std::move(entry));
    } catch (const std::exception& e) {
      moves[i].reset();
      outcomes[i] = {Kind::Failed, {}, innermost_message(e), outermost_message(e)};
    }
  }
  try {
    save_delivery_journal(guard, journal);
  } catch (const std::exception&) {
    if (without == WithoutJournal::Refuse) throw;
  }

  for (size_t i = 0; i < items.size(); ++i) {
    if (!moves[i]) continue;
    if (stop && stop(i)) break;
    JournalEntry& entry = journal.entries[entry_of[i]];
    try {
      const std::string name = move_planned(guard, *moves[i], watched, [&](const std::string& n) {
        entry.name = n;
        try {
          save_delivery_journal(guard, journal);
        } catch (const std::exception&) {
          if (without == WithoutJournal::Refuse) throw;
        }
      });
      entry.name = name;
      entry.delivered = true;
      outcomes[i] = {Kind::Delivered, name, {}, {}};
    } catch (const std::exception& e) {
      outcomes[i] = {Kind::Failed, {}, innermost_message(e), outermost_message(e)};
    }
  }
  // The names must be on disk before any ledger counts them.
  flush_names(watched);
  // What did not move is sent as usual by a later run; only arrivals await their record.
  journal.entries.erase(
      std::remove_if(journal.entries.begin() + static_cast<std::ptrdiff_t>(batch_start),
                     journal.entries.end(), [](const JournalEntry& e) { return !e.delivered; }),
      journal.entries.end());
  return outcomes;
}

}  // namespace sorvane
