#pragma once
// The Camera Raw cache: its folder and size limit from Camera Raw's Preferences.xmp, and
// the walk that measures a folder (also used for the catalog's preview folders).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "doctor/report.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;

// Whether read_acr_cache_prefs walks the cache folder for `used_bytes`.
enum class CacheSize { Measure, Skip };

// prefs_found, path (the configured folder, else `acr_cache`), max_gb and used_bytes (0
// with CacheSize::Skip: a caller that may refuse the folder measures it afterwards).
// An unreadable or non-UTF-8 preferences file falls back to the default folder; a
// folder that cannot be measured counts 0 bytes. Never fails.
CameraRawCache read_acr_cache_prefs(const RunContext& context,
                                    CacheSize size = CacheSize::Measure);

// The value of the first `crs:<name>="..."` in the text, with &amp; &quot; &lt; &gt;
// decoded in one pass; nothing when the attribute or its closing quote is missing.
std::optional<std::string> acr_pref_attribute(std::string_view text, std::string_view name);

// Total logical size of the regular files under `path`, links never followed: a regular
// file gives its own size, a folder is walked, anything else (a link, a missing path)
// gives 0. Unreadable folders and entries are skipped. Nothing when the total does not
// fit in 64 bits.
std::optional<uint64_t> folder_size(const fs::path& path);

}  // namespace sorvane
