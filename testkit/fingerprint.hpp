#pragma once
// What a test compares to show that a run left a tree alone.

#include <filesystem>
#include <map>
#include <string>

namespace testkit {

// Every entry under `root` (links not followed), one sorted line each: its path relative
// to `root`, mode, size, modification time, inode, and for a regular file its bytes.
// Equal before and after a run when nothing under `root` was written, replaced or touched.
std::string tree_fingerprint(const std::filesystem::path& root);

// Name -> bytes of the regular files directly in `folder` under names that do not begin
// with a dot (the helper's temporaries are hidden). An unreadable folder gives none.
std::map<std::string, std::string> visible_files(const std::filesystem::path& folder);

// Exchanges the two names in one step, as a racing process would to swap a link in for a
// folder the helper writes to: 0, or -1 with errno.
int swap_names(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace testkit
