#pragma once
// Export from Apple Photos into staging folders, and tying the exported files back to
// the photos they belong to. A batch is exported whole first; each photo that comes
// back without files is exported again on its own.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "send/photos.hpp"
#include "send/send_report.hpp"

namespace sorvane {

namespace fs = std::filesystem;
class Guard;
class SystemServices;
struct RunContext;

inline constexpr size_t kExportBatchSize = 100;

// Whether Photos exports the originals or the edited versions.
enum class Originals : bool { No = false, Yes = true };

// The file stem of a name (without its last extension; ".x" is its own stem) as text,
// Unicode lower-cased. Empty for an empty name.
std::string stem_key(const fs::path& name);

// Batches of at most 100 photos, in order, no two photos in one batch sharing a
// non-empty stem key (so names can tell their files apart). A photo joins the first
// batch with room that holds no photo of its key.
std::vector<std::vector<PhotoItem>> plan_export_batches(const std::vector<PhotoItem>& photos);

// The AppleScript passed after "-e"; the folder, the originals flag and the ids come
// as arguments (exposed for the test kit).
const std::string& photos_export_script();

// One osascript export of `ids` into `folder` under a 3600-second Apple Event timeout.
// None on success; a PhotosError when osascript fails or cannot be started.
std::optional<PhotosError> export_from_photos(SystemServices& system,
                                              const std::vector<std::string>& ids,
                                              const fs::path& folder, Originals originals);

// The media files directly in `folder` (hidden names, unknown kinds and anything but
// regular files left out), sorted. Empty when the folder can't be listed.
std::vector<fs::path> list_exported_media(const fs::path& folder);

struct ExportMatch {
  std::vector<std::vector<fs::path>> photo_files;  // one list per photo, in batch order
  std::vector<size_t> missing;                     // positions with no file, ascending
};

// Gives each file to the first photo whose stem key equals the file's stem; only when
// none does, to the first whose key equals the stem with a trailing " (<digits>)"
// removed (Photos' name for a second file of one name). An empty key never matches;
// a file no photo takes is left out.
ExportMatch match_exported_files(const std::vector<fs::path>& listed,
                                 const std::vector<PhotoItem>& batch);

struct BatchExport {
  ExportMatch match;                      // files per photo, including those found alone
  std::vector<size_t> failed;             // positions of photos with no file at all
  std::vector<FailedItem> failures;       // one per failed position, in the same order
  std::vector<fs::path> staging_folders;  // the batch folder first, then one per retry
};

// Exports one batch into a new "photos" staging folder, matches the files, and exports
// every photo left without files again into a "photo" folder of its own. Throws the
// PhotosError NotPermitted (after removing the batch's folders) or a staging-folder
// error; every other export failure only makes photos fail.
BatchExport export_batch(const RunContext& context, const Guard& guard,
                         const std::vector<PhotoItem>& batch, Originals originals);

// Why a photo could not be exported: its own export reported success without a file
// (none), failed in some way, timed out (-1712) or was not permitted.
std::string export_failure_reason(const std::optional<PhotosError>& error);

}  // namespace sorvane
