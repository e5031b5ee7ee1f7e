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

#include "send/journal.hpp"

namespace sorvane {

namespace fs = std::filesystem;
class Guard;
class OpenFolder;

// The sidecar of a RAW file: the regular file beside it with the extension "xmp", else
// "XMP"; a symbolic link there is passed over, never followed. None for other kinds, or
// when looking fails. Never fails.
std::optional<fs::path> xmp_sidecar(const fs::path& path);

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
  // The spot of `file`, named after its own name.
  StagingSpot place(const fs::path& file);
  // Gives back the name place() gave `spot` (its copy failed): a later file may take it,
  // as if the spot had never been given. A RAW file's XMP name stays kept.
  void release(const StagingSpot& spot);
  // The numbered subfolders the spots given so far need.
  std::vector<fs::path> subfolders() const;

 private:
  struct Given {
    int subfolder;
    std::string name;  // as compared
  };
  fs::path staging_;
  StagedNames names_;
  std::map<int, std::set<std::string>> taken_;  // subfolder number (0: none) -> names
  std::map<fs::path, Given> given_;             // staged path -> its name in taken_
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
// case; a RAW file also keeps its stem's sidecar name from later files).
class DeliveryPlanner {
 public:
  explicit DeliveryPlanner(const OpenFolder& watched) : watched_(watched) {}
  // None for an XMP file. Throws Error kStagedCopyVanished for a staged file that is gone,
  // "can't examine {path}" for one that cannot be examined, and "bad file name" for a
  // name no move could give.
  std::optional<PlannedMove> plan(const fs::path& staged);

 private:
  const OpenFolder& watched_;
  std::set<std::string> taken_;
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
