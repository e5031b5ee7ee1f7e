#pragma once
// Helpers of the checkup fixes: path comparison without touching the disk, the safety
// scan that must come back false before a cache folder may go to the Trash, and the
// result (with its activity-log line) of a fix that finished.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "doctor/report.hpp"
#include "foundation/guard.hpp"

namespace sorvane {

namespace fs = std::filesystem;

// The path unchanged, for when canonicalising it failed; the error is dropped.
fs::path path_as_given(const fs::path& path, const std::error_code& error);

// True when the folder, or one below it down to four levels, holds a protected name
// (protected_name: a catalog, previews, a library) or anything with a media kind, when a folder lies deeper
// than that (its contents could not be looked at), or when more than 200,000 entries
// would have to be examined. Links to folders are not followed; unreadable folders are
// skipped. Never fails, changes nothing.
bool holds_photos_or_catalogs(const fs::path& folder);

// Appends "checkup fix <action>: <message>" at INFO to the activity log and returns the
// result {ok true, action, message, trashed}. Never fails.
FixResult fix_result(const fs::path& log_file, std::string action, std::string message,
                     std::vector<fs::path> trashed);

}  // namespace sorvane
