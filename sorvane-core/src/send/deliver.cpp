/*
 * Carries photos in two stages: copies them, with the sidecars of RAW files, into a staging
 * folder, then moves the staged copies into the watched folder under free names. StagingPlan picks
 * the spots that stage_at fills; deliver_journaled has DeliveryPlanner name a batch, saves those
 * names in the journal and only then lets move_planned move the files. Both planners group RAW and
 * JPEG halves through pair_groups and give a group one common place or number. They remember
 * promised names in memory, because a name that is planned but not yet used does not show on disk.
 */
#include "send/deliver.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <set>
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
  // A path that cannot be examined counts as no file, so a missing sidecar needs no separate
  // check.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes the path by value, so the caller's stays as it was. Only the last extension is replaced:
// "a.b.CR3" with ".xmp" becomes "a.b.xmp".
fs::path with_extension(fs::path path, const char* extension) {
  path.replace_extension(extension);
  return path;
}

// An XMP name: exactly "xmp" in any case after the last '.', which is not the first
// character.
bool is_xmp_name(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A name such as ".xmp" has its only dot at 0 and is a hidden file without an extension, not a
  // sidecar.
  if (dot == std::string::npos || dot == 0) return false;
  return ascii_lower(std::string_view(name).substr(dot + 1)) == "xmp";
}

// The sidecar's name for a photo's delivered name: the same stem.
std::string sidecar_name(const std::string& photo_name) {
  return with_extension(fs::path(photo_name), ".xmp").native();
}

}  // namespace

// Looks beside the photo for the same stem, lower-case extension first, so ".xmp" wins where both
// spellings exist. Files that are not RAW get none, and an exception counts as no sidecar: a photo
// is never held back by this search.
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

// The photo's copy stands outside the try, so its failure reaches the caller; a failed sidecar
// only leaves a warning and the photo goes on alone. The sidecar is staged under the photo's
// staged stem with ".xmp", which is where xmp_sidecar finds it again when the move is planned.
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

// Gives for each file the index of the first file of its group, or its own index when it travels
// alone. A group holds at most one RAW file. For a RAW, a JPEG and a second RAW file with
// different names but one key and owner, the result is 0, 0, 2.
std::vector<size_t> pair_groups(const std::vector<fs::path>& files,
                                const std::vector<size_t>& owners) {
  struct Group {
    size_t first;
    bool raw = false;
    std::set<std::string> names;
  };
  // The owner is part of the key, so files of different owners are never paired, however alike
  // their names.
  std::map<std::pair<size_t, PairKey>, Group> groups;
  std::vector<size_t> out(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    out[i] = i;
    const std::optional<FileKind> kind = media_kind(files[i]);
    if (!kind || !(is_raw_half(*kind) || is_jpeg_half(*kind))) continue;
    // Files beyond the end of `owners` belong to owner 0; with an empty list all files share one
    // owner.
    const size_t owner = i < owners.size() ? owners[i] : 0;
    Group& group =
        groups.try_emplace(std::pair(owner, pair_key(files[i])), Group{i, false, {}}).first->second;
    const bool raw = is_raw_half(*kind);
    if (raw && group.raw) continue;
    // A group is later placed under one number in one folder, so two names that differ only in
    // case, such as "IMG_1.JPG" and "img_1.jpg", would collide there. The later one stays alone.
    if (!group.names.insert(unicode_lower(lossy_utf8(files[i].filename().native()))).second)
      continue;
    group.raw = group.raw || raw;
    out[i] = group.first;
  }
  return out;
}

namespace {

// Each file's fellow halves, for the files that travel as a pair.
std::map<fs::path, std::vector<fs::path>> pairs_of(const std::vector<fs::path>& files,
                                                   const std::vector<size_t>& owners = {}) {
  const std::vector<size_t> groups = pair_groups(files, owners);
  std::map<size_t, std::vector<fs::path>> by_first;
  for (size_t i = 0; i < files.size(); ++i) by_first[groups[i]].push_back(files[i]);
  std::map<fs::path, std::vector<fs::path>> out;
  for (const auto& [first, halves] : by_first)
    if (halves.size() > 1)
      for (const fs::path& half : halves) out.try_emplace(half, halves);
  return out;
}

bool is_half(const fs::path& file) {
  const std::optional<FileKind> kind = media_kind(file);
  return kind && (is_raw_half(*kind) || is_jpeg_half(*kind));
}

}  // namespace

// Replaces the pairs of an earlier call; spots already placed for a waiting half are kept.
void StagingPlan::pair_up(const std::vector<fs::path>& files) { pairs_ = pairs_of(files); }

// The first half asked for places its whole group, and the other spots wait in placed_ until
// place() is called for them.
StagingSpot StagingPlan::place(const fs::path& file) {
  if (auto it = placed_.find(file); it != placed_.end()) {
    StagingSpot spot = std::move(it->second);
    placed_.erase(it);
    return spot;
  }
  std::vector<fs::path> files{file};
  // A copy of the group, because the erasing below destroys the vector inside pairs_. Once erased,
  // a half that is asked for again after its spot was handed out is placed as a single file.
  if (auto it = pairs_.find(file); it != pairs_.end()) files = it->second;
  for (const fs::path& half : files) pairs_.erase(half);
  std::vector<StagingSpot> spots = place_together(files);
  StagingSpot mine;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i] == file && mine.file.empty()) {
      mine = std::move(spots[i]);
    } else {
      placed_.emplace(files[i], std::move(spots[i]));
    }
  }
  return mine;
}

// Finds one subfolder and number that suit all the files, then books the names. Names are compared
// in lower case, while the staged file keeps its own spelling. `files` must not be empty, since
// the key comes from its first entry.
std::vector<StagingSpot> StagingPlan::place_together(const std::vector<fs::path>& files) {
  struct Name {
    std::string own, folded;
    bool raw, half;
  };
  std::vector<Name> names;
  for (const fs::path& file : files) {
    const std::string own = lossy_utf8(file.filename().native());
    names.push_back({own, unicode_lower(own), media_kind(file) == FileKind::Raw, is_half(file)});
  }
  const PairKey key = pair_key(files.front());
  auto stem_of = [](const std::string& name) { return fs::path(name).stem().native(); };
  // Changes no bookings, so it can be tried repeatedly; one refused name refuses the spot for the
  // whole group.
  auto fits = [&](int subfolder, uint64_t n) {
    const std::set<std::string>& taken = taken_[subfolder];
    const std::map<std::string, Owner>& owners = owners_[subfolder];
    auto is_taken = [&](const std::string& name) { return taken.count(name) > 0; };
    for (const Name& m : names) {
      const std::vector<std::string> siblings =
          m.raw ? std::vector<std::string>{"xmp"} : std::vector<std::string>{};
      if (!number_is_free(m.folded, siblings, n, is_taken)) return false;
      // Beyond the exact name, a half needs a stem that no other pair key holds in that subfolder.
      // Otherwise an unrelated RAW and JPEG with equal stems would look like a pair once staged.
      if (!m.half) continue;
      const auto owner = owners.find(stem_of(numbered_name(m.folded, n)));
      if (owner != owners.end() && !(owner->second.key == key)) return false;
    }
    return true;
  };
  int subfolder = 0;
  uint64_t n = 0;
  // Numbered names stay in the staging folder itself and raise n; the other mode keeps n at 0 and
  // raises the subfolder. If 0 is refused and 1 fits, the whole group goes into staging_/1. An
  // unused subfolder has no bookings, which ends the search.
  if (names_ == StagedNames::NumberedNames) {
    while (!fits(0, n)) ++n;
  } else {
    while (!fits(subfolder, 0)) ++subfolder;
  }
  std::vector<StagingSpot> spots;
  for (size_t i = 0; i < files.size(); ++i) {
    const Name& m = names[i];
    const std::string staged_name = numbered_name(m.own, n);
    StagingSpot spot{files[i],
                     subfolder == 0 ? staging_ / staged_name
                                    : staging_ / std::to_string(subfolder) / staged_name,
                     std::nullopt};
    Given given{subfolder, numbered_name(m.folded, n), files.size() > 1, std::nullopt};
    if (names_ == StagedNames::InSubfolders && m.raw) {
      spot.sidecar = xmp_sidecar(files[i]);
      // Kept for every RAW file, with a sidecar or not: another RAW file's sidecar beside
      // it would be delivered as its own.
      taken_[subfolder].insert(stem_of(given.name) + ".xmp");
    }
    if (m.half) {
      given.stem = stem_of(given.name);
      // try_emplace finds the entry a fellow half has made, so `halves` counts the files holding
      // this stem and release() knows when the last one is gone.
      Owner& owner = owners_[subfolder].try_emplace(*given.stem, Owner{key}).first->second;
      ++owner.halves;
    }
    taken_[subfolder].insert(given.name);
    given_[spot.staged] = given;
    spots.push_back(std::move(spot));
  }
  return spots;
}

// Frees a single file's name for reuse. Names of files placed together stay booked, so that no
// stranger slips in beside a half still in use; an unknown spot is ignored.
void StagingPlan::release(const StagingSpot& spot) {
  const auto it = given_.find(spot.staged);
  if (it == given_.end() || it->second.together) return;
  const Given& given = it->second;
  taken_[given.subfolder].erase(given.name);
  if (given.stem) {
    auto& owners = owners_[given.subfolder];
    if (auto owner = owners.find(*given.stem); owner != owners.end() && --owner->second.halves == 0)
      owners.erase(owner);
  }
  // Comes last, because `given` refers into this entry.
  given_.erase(it);
}

std::vector<fs::path> StagingPlan::subfolders() const {
  std::vector<fs::path> out;
  for (const auto& [n, names] : taken_)
    if (n > 0 && !names.empty()) out.push_back(staging_ / std::to_string(n));
  return out;
}

// Lists the extensions that must also be free beside the photo's name. A sidecar is matched by
// stem alone, so a RAW file bringing one must not land next to a RAW file of another type, which
// would share it.
std::vector<std::string> delivery_siblings(const fs::path& file, bool with_sidecar) {
  if (media_kind(file) != FileKind::Raw) return {};
  std::vector<std::string> siblings{"xmp"};
  if (with_sidecar) {
    // Drops the leading dot, so ".DNG" is compared as "dng"; the length check keeps substr from
    // throwing on an empty extension.
    const std::string own = ascii_lower(file.extension().native().substr(
        file.extension().native().empty() ? 0 : 1));
    for (const std::string& extension : raw_extensions())
      if (extension != own) siblings.push_back(extension);
  }
  return siblings;
}

DeliveryPlanner::DeliveryPlanner(const OpenFolder& watched, const std::vector<fs::path>& batch,
                                 const std::vector<size_t>& owners)
    : watched_(watched), pairs_(pairs_of(batch, owners)) {}

// Answers for this batch only; what already lies in the watched folder is checked by the search
// that calls this. A half is also refused a stem promised to a different pair key, while its own
// fellow may share it.
bool DeliveryPlanner::taken(const std::string& name, const std::optional<PairKey>& half) const {
  const std::string folded = unicode_lower(name);
  if (taken_.count(folded)) return true;
  if (!half) return false;
  const auto owner = stems_.find(fs::path(folded).stem().native());
  return owner != stems_.end() && !(owner->second == *half);
}

void DeliveryPlanner::take(const PlannedMove& move, const std::optional<PairKey>& half) {
  const std::string folded = unicode_lower(move.name);
  taken_.insert(folded);
  // Siblings exist for RAW files only. The sidecar's name is held even when the photo has none, or
  // another photo's sidecar could arrive under it.
  if (!move.siblings.empty()) taken_.insert(unicode_lower(sidecar_name(move.name)));
  if (half) stems_.emplace(fs::path(folded).stem().native(), *half);
}

std::optional<PlannedMove> DeliveryPlanner::plan(const fs::path& staged) {
  // Passes a copy, because plan_pair erases the entry that holds the vector. A half it leaves out
  // is missing from planned_ and falls through to plan_alone, which reports the error.
  if (auto it = pairs_.find(staged); it != pairs_.end()) plan_pair(std::vector(it->second));
  if (auto it = planned_.find(staged); it != planned_.end()) {
    std::optional<PlannedMove> move = std::move(it->second);
    planned_.erase(it);
    return move;
  }
  return plan_alone(staged);
}

std::optional<PlannedMove> DeliveryPlanner::plan_alone(const fs::path& staged) {
  const std::string name = lossy_utf8(staged.filename().native());
  // A staged sidecar travels with its photo, so it gets no move of its own.
  if (is_xmp_name(name)) return std::nullopt;
  PlannedMove move{staged, xmp_sidecar(staged), {}, {}};
  if (::stat(staged.c_str(), &move.status) != 0) {
    // Only a sweep or another process takes a staged copy away before its move: the file
    // was not sent, and the run must say so.
    if (errno == ENOENT) throw Error(kStagedCopyVanished);
    throw Error::from_errno(errno, "can't examine " + path_text(staged));
  }
  move.siblings = delivery_siblings(staged, move.sidecar.has_value());
  const std::optional<PairKey> half =
      is_half(staged) ? std::optional(pair_key(staged)) : std::nullopt;
  move.name = find_free_name(watched_, move_name(staged), move.siblings,
                             [&](const std::string& n) { return taken(n, half); });
  take(move, half);
  return move;
}

// A half that is gone, or whose name no move could give, is left out: it is planned on
// its own when asked for, with its own answer.
void DeliveryPlanner::plan_pair(const std::vector<fs::path>& halves) {
  std::vector<PlannedMove> moves;
  std::vector<NameWithSiblings> names;
  for (const fs::path& half : halves) {
    // Erased before the checks, so a half that fails them is not sent through here again.
    pairs_.erase(half);
    PlannedMove move{half, xmp_sidecar(half), {}, {}};
    if (::stat(half.c_str(), &move.status) != 0) continue;
    std::string name;
    try {
      name = move_name(half);
    } catch (const Error&) {
      continue;
    }
    move.siblings = delivery_siblings(half, move.sidecar.has_value());
    names.push_back({std::move(name), move.siblings});
    moves.push_back(std::move(move));
  }
  const std::optional<PairKey> half = pair_key(halves.front());
  const uint64_t n = first_free_number(
      watched_, names, [&](const std::string& name) { return taken(name, half); });
  for (size_t i = 0; i < moves.size(); ++i) {
    PlannedMove& move = moves[i];
    move.name = numbered_name(names[i].name, n);
    // Must come before the plan is moved into planned_, which empties it.
    take(move, half);
    planned_[move.staged] = std::move(move);
  }
}

// Starts with the planned name and looks for a new one whenever a move finds its name occupied,
// since other programs may write to the folder meanwhile. Returns the name the photo finally got.
std::string move_planned(const Guard& guard, const PlannedMove& move, const OpenFolder& watched,
                         const std::function<void(const std::string& name)>& renamed) {
  const std::string own = move_name(move.staged);
  auto next_name = [&] {
    std::string name = find_free_name(watched, own, move.siblings);
    // Reported before any move uses the name, so the journal can be saved first; an exception from
    // the callback stops the delivery of this item.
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

// Plans the whole batch, saves the journal, moves, then trims the journal. A failure while
// planning or moving one item becomes that item's outcome and the others go on. An item without a
// move, or not reached after a stop, keeps its default outcome.
std::vector<JournaledOutcome> deliver_journaled(const Guard& guard, const OpenFolder& watched,
                                                DeliveryJournal& journal,
                                                const std::vector<JournaledItem>& items,
                                                WithoutJournal without,
                                                const std::function<bool(size_t)>& stop) {
  using Kind = JournaledOutcome::Kind;
  std::vector<JournaledOutcome> outcomes(items.size());
  struct stat folder_st{};
  // If the folder cannot be examined, its device is unknown and every entry without a digest gets
  // one.
  const bool folder_known = ::fstat(watched.fd(), &folder_st) == 0;
  std::vector<fs::path> batch;
  std::vector<size_t> owners;
  for (const JournaledItem& item : items) {
    batch.push_back(item.staged);
    owners.push_back(item.owner);
  }
  DeliveryPlanner planner(watched, batch, owners);
  // Entries before this index were there already and are left untouched by the trimming at the
  // end.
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
      // Appended last, so a failure above leaves no half-filled entry behind.
      journal.entries.push_back(std::move(entry));
    } catch (const std::exception& e) {
      moves[i].reset();
      outcomes[i] = {Kind::Failed, {}, innermost_message(e), outermost_message(e)};
    }
  }
  try {
    // Written before the first move, so a run cut short leaves a record of which file was going to
    // which name. Under Refuse a failed save ends the call while nothing has moved yet.
    save_delivery_journal(guard, journal);
  } catch (const std::exception&) {
    if (without == WithoutJournal::Refuse) throw;
  }

  for (size_t i = 0; i < items.size(); ++i) {
    if (!moves[i]) continue;
    // Leaves the loop rather than the function: what has already moved still needs its names
    // flushed and the journal trimmed.
    if (stop && stop(i)) break;
    // The reference stays valid because no entry is added or removed until the loop is over.
    JournalEntry& entry = journal.entries[entry_of[i]];
    try {
      const std::string name = move_planned(guard, *moves[i], watched, [&](const std::string& n) {
        entry.name = n;
        try {
          save_delivery_journal(guard, journal);
        } catch (const std::exception&) {
          // Caught by the item's own handler below, so a failed save here fails this item and not
          // the batch.
          if (without == WithoutJournal::Refuse) throw;
        }
      });
      entry.name = name;
      // Set in memory only; it decides which entries survive the trimming below.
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
