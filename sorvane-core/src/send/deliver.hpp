#pragma once
// Delivery into the watched folder in two moves: each file is copied into the batch's
// staging folder (a RAW file with its XMP sidecar), then the complete copies are moved
// into the watched folder under free names. Nothing there is ever overwritten, and a
// photo and its sidecar arrive under one stem.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sorvane {

namespace fs = std::filesystem;
class Guard;

// The sidecar of a RAW file: the regular file beside it with the extension "xmp", else
// "XMP"; a symbolic link there is passed over, never followed. None for other kinds, or
// when looking fails. Never fails.
std::optional<fs::path> xmp_sidecar(const fs::path& path);

// Copies `file` into `staging_folder` under the file's own name (a name already taken in
// the batch, by the photo or by its sidecar, puts the copy into a numbered subfolder), so
// that delivery numbers names against the watched folder alone. A RAW file's sidecar is
// copied beside it as "<stem>.xmp"; a failed sidecar copy costs only the sidecar ("sidecar
// not copied for {}: {}" at WARN in `log_file`). Returns the staged photo's path; throws
// Error when the photo's copy fails (no partial copy is left).
fs::path stage_with_sidecar(const Guard& guard, const fs::path& log_file, const fs::path& file,
                            const fs::path& staging_folder);

// Where the copies of one batch go in its staging folder, decided up front for the whole
// batch so that the copies can be made side by side: the rule of stage_with_sidecar, with
// the names the batch's earlier files (and their sidecars) take counted as taken, compared
// without regard to case.
struct StagingSpot {
  fs::path file;                   // the source
  fs::path staged;                 // where its copy goes
  std::optional<fs::path> sidecar; // the source's XMP sidecar, for a RAW file
};
class StagingPlan {
 public:
  explicit StagingPlan(fs::path staging_folder) : staging_(std::move(staging_folder)) {}
  StagingSpot place(const fs::path& file);
  // The numbered subfolders the spots given so far need.
  std::vector<fs::path> subfolders() const;

 private:
  fs::path staging_;
  std::map<int, std::set<std::string>> taken_;  // subfolder number (0: none) -> names
};

// Copies a file (and its sidecar) to its spot, the subfolder already made. Returns the
// warning "sidecar not copied for {}: {}" when only the sidecar failed; throws Error when
// the photo's copy fails (no partial copy is left).
std::optional<std::string> stage_at(const Guard& guard, const StagingSpot& spot);

struct DeliveryFailure {
  fs::path staged;     // the staged copy, still in staging
  std::string reason;  // the error's own message, without context
};

struct DeliveryResult {
  std::vector<fs::path> delivered;  // final paths, in the order of the staged list
  std::vector<DeliveryFailure> failures;
};

// Moves each staged file (XMP files skipped: they travel with their photo) into
// `watched_folder` under a free name; a staged file that no longer exists is passed over.
// A sidecar found beside a staged RAW file moves first, to the same stem. Never fails as
// a whole: a file's failure is recorded and the next file is tried.
DeliveryResult deliver_staged(const Guard& guard, const std::vector<fs::path>& staged,
                              const fs::path& watched_folder);

}  // namespace sorvane
