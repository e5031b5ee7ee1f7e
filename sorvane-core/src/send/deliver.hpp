#pragma once
// Delivery into the watched folder in two moves: each file is copied into the batch's
// staging folder (a RAW file with its XMP sidecar), then the complete copies are moved
// into the watched folder under free names. Nothing there is ever overwritten, and a
// photo and its sidecar arrive under one stem.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/media.hpp"
#include "send/journal.hpp"

namespace sorvane {

namespace fs = std::filesystem;
class Guard;
class OpenFolder;

// The sidecar of a RAW file: the regular file beside it with the extension "xmp", else
// "XMP"; a symbolic link there is passed over, never followed. None for other kinds, or
// when looking fails. Never fails.
std::optional<fs::path> xmp_sidecar(const fs::path& path);

// Which files of a batch travel as one pair, so that they arrive under one stem: for each
// file the position of the first file of its group, its own position when it travels
// alone. A group is made of RAW-half and JPEG-half files of one pair key (pair_key), at
// most one of them a RAW half, their names different however they are cased; a file
// that would break that travels alone. With `owners` (one per file), files of different
// owners (the photos of one export folder) never pair. Never fails.
std::vector<size_t> pair_groups(const std::vector<fs::path>& files,
                                const std::vector<size_t>& owners = {});

// Where the copies of one batch go in its staging folder, decided before they are made
// so that they can be made side by side. A name is taken by find_free_name's rule
// (first_free_number), counting the names the plan gave the batch's earlier files,
// compared without regard to case; a RAW file also asks for its stem's XMP name.
struct StagingSpot {
  fs::path file;                   // the source
  fs::path staged;                 // where its copy goes
  std::optional<fs::path> sidecar; // the source's XMP sidecar, for a RAW file
};
// How a name the batch already holds is kept apart.
enum class StagedNames {
  // The copy keeps its own name in a numbered subfolder ("1/IMG_0001.JPG"), so that
  // delivery numbers names against the watched folder alone (IMG_0001-1.JPG there, never
  // IMG_0001-1-1.JPG). A RAW file's sidecar is copied beside it, and its stem's XMP name
  // is kept from later files whether it has a sidecar or not.
  InSubfolders,
  // The copy takes the first free numbered name in the staging folder itself
  // ("IMG_0001-1.CR3"), which delivery starts from; no sidecar goes along.
  NumberedNames,
};
class StagingPlan {
 public:
  explicit StagingPlan(fs::path staging_folder, StagedNames names = StagedNames::InSubfolders)
      : staging_(std::move(staging_folder)), names_(names) {}
  // Tells the plan the batch's files before any is placed, so that the halves of a pair
  // (pair_groups) are placed together: the first of them placed takes the first
  // subfolder (or number) where every one of their names is free, for all of them. A
  // staged stem holding a half belongs to that half's pair key: no half of another key
  // is placed under it, so that what shares a staged stem is one pair and nothing else.
  void pair_up(const std::vector<fs::path>& files);
  // The spot of `file`, named after its own name.
  StagingSpot place(const fs::path& file);
  // Gives back the name place() gave `spot` (its copy failed): a later file may take it,
  // as if the spot had never been given. A RAW file's XMP name stays kept, and so do the
  // names of a pair's halves, which were given together.
  void release(const StagingSpot& spot);
  // The numbered subfolders the spots given so far need.
  std::vector<fs::path> subfolders() const;

 private:
  struct Given {
    int subfolder;
    std::string name;  // as compared
    bool together;     // given with the other halves of its pair
    std::optional<std::string> stem;  // the staged stem it owns, for a half
  };
  struct Owner {
    PairKey key;
    size_t halves = 0;
  };
  std::vector<StagingSpot> place_together(const std::vector<fs::path>& files);
  fs::path staging_;
  StagedNames names_;
  std::map<int, std::set<std::string>> taken_;  // subfolder number (0: none) -> names
  std::map<int, std::map<std::string, Owner>> owners_;  // subfolder -> staged stem -> key
  std::map<fs::path, Given> given_;             // staged path -> its name in taken_
  std::map<fs::path, std::vector<fs::path>> pairs_;  // each half not yet placed -> its pair
  std::map<fs::path, StagingSpot> placed_;           // halves placed with an earlier one
};

struct StagedCopy {
  std::string sha256;                  // of the staged photo
  std::optional<std::string> warning;  // "sidecar not copied for {}: {}"
};
// Copies a file (and its sidecar) to its spot, the subfolder already made. The warning is
// set when only the sidecar failed; throws Error when the photo's copy fails (no partial
// copy is left).
StagedCopy stage_at(const Guard& guard, const StagingSpot& spot);

// The names that must be free beside a delivered file's own: for a RAW file its sidecar's
// ("xmp"), and for one that brings a sidecar the other RAW extensions too, so that it
// never shares that sidecar with another RAW photo of the stem. None for other kinds.
std::vector<std::string> delivery_siblings(const fs::path& file, bool with_sidecar);

// One staged file with the name it is to take in the watched folder.
struct PlannedMove {
  fs::path staged;
  std::optional<fs::path> sidecar;  // the staged sidecar beside a RAW file
  std::string name;
  std::vector<std::string> siblings;
  struct stat status {};  // the staged file's, as the plan found it
};

// Why a staged copy was not delivered when it was gone before its move.
inline constexpr const char* kStagedCopyVanished =
    "its copy in the staging folder disappeared before delivery";

// Chooses the names of one batch before any of it moves, each free in the watched folder
// and among the names given to the batch's earlier files (compared without regard to
// case; a RAW file also keeps its stem's sidecar name from later files). The halves of a
// pair among `batch` (pair_groups of the staged paths) are planned together, when the
// first of them is: they take the first number free for all of them, so they arrive
// under one stem. A stem given to a half is kept from the halves of other pairs of the
// batch. `owners` is pair_groups' own.
class DeliveryPlanner {
 public:
  explicit DeliveryPlanner(const OpenFolder& watched, const std::vector<fs::path>& batch = {},
                           const std::vector<size_t>& owners = {});
  // None for an XMP file. Throws Error kStagedCopyVanished for a staged file that is gone,
  // "can't examine {path}" for one that cannot be examined, and "bad file name" for a
  // name no move could give.
  std::optional<PlannedMove> plan(const fs::path& staged);

 private:
  std::optional<PlannedMove> plan_alone(const fs::path& staged);
  void plan_pair(const std::vector<fs::path>& halves);
  // Whether a name is taken by the batch: given, or under a stem of another pair's.
  bool taken(const std::string& name, const std::optional<PairKey>& half) const;
  void take(const PlannedMove& move, const std::optional<PairKey>& half);
  const OpenFolder& watched_;
  std::set<std::string> taken_;
  std::map<std::string, PairKey> stems_;  // delivered stem of a half -> its pair key
  std::map<fs::path, std::vector<fs::path>> pairs_;  // each half not yet planned -> its pair
  std::map<fs::path, std::optional<PlannedMove>> planned_;  // planned with an earlier half
};

// Moves a planned file (its sidecar first, to the same stem) into the open watched
// folder. When another process took the planned name meanwhile, `renamed` is called with
// the next free name before the file moves there. Returns the final name; throws what
// the moves throw.
std::string move_planned(const Guard& guard, const PlannedMove& move, const OpenFolder& watched,
                         const std::function<void(const std::string& name)>& renamed);

// One file of a batch handed to deliver_journaled.
struct JournaledItem {
  fs::path staged;
  std::map<std::string, std::string> record;  // what the journal keeps for it
  std::string sha256;                         // of the staged copy, when known
  size_t owner = 0;                           // items of different owners never pair
};
struct JournaledOutcome {
  enum class Kind { PassedOver, Delivered, Failed } kind = Kind::PassedOver;
  std::string name;    // in the watched folder, when delivered
  std::string reason;   // the failure's innermost message (the system's own words)
  std::string message;  // the failure's outermost message
};

// Whether a batch whose journal cannot be written still moves (Deliver: a send with no
// ledger, for which the journal only spares a rerun after an interruption) or does not
// (Refuse: the journal is what keeps a ledgered photo from being sent twice).
enum class WithoutJournal { Refuse, Deliver };

// Delivers one batch with a record written first: plans every name, adds one entry per
// planned file to `journal` and saves it (with WithoutJournal::Refuse an error there is
// thrown before anything moved), then moves the files in order until `stop`, asked before
// each file with its position in `items`, says to (the rest are passed over), and flushes
// the watched folder's names once. A file that cannot be planned (gone from staging, a
// bad name) fails with the planner's reason. Delivered entries are marked in the journal
// in memory; the caller records them in its ledger and then drops them.
std::vector<JournaledOutcome> deliver_journaled(const Guard& guard, const OpenFolder& watched,
                                                DeliveryJournal& journal,
                                                const std::vector<JournaledItem>& items,
                                                WithoutJournal without,
                                                const std::function<bool(size_t)>& stop = {});

}  // namespace sorvane
