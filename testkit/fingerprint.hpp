#pragma once
// What a test compares to show that a run left a tree alone.

#include <filesystem>
#include <string>

namespace testkit {

// Every entry under `root` (links not followed), one sorted line each: its path relative
// to `root`, mode, size, modification time, inode, and for a regular file its bytes.
// Equal before and after a run when nothing under `root` was written, replaced or touched.
std::string tree_fingerprint(const std::filesystem::path& root);

}  // namespace testkit
