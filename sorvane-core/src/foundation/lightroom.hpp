#pragma once
// What the helper knows about Lightroom Classic's setup: three values of its preferences
// domain (read through `defaults export` on every call, never cached), the catalogs as
// shown to users, and whether Lightroom Classic is running. Nothing here ever fails: a
// missing program, domain or value gives an empty or negative answer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_output.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;

struct LightroomPrefs {
  // "recentLibraries20": quoted items that start with "/" or "~/" and end in ".lrcat"
  // (any case), exact duplicates dropped, first appearance order, "~/" expanded.
  std::vector<fs::path> recent_catalogs;
  std::optional<fs::path> watched_folder;   // "AgAutoImport_WatchedFolder_Path"
  std::optional<fs::path> catalog_to_load;  // "libraryToLoad20" (the current catalog)
  // The domain could be exported and read as a dictionary (even if none of the keys was there).
  bool found = false;
};

// A Lightroom catalog as shown to users.
struct CatalogRef {
  std::string name;     // file stem of the last component, lossy UTF-8; empty without one
  fs::path path;        // exactly as given
  bool exists = false;  // a regular file is there (links followed); false on any error
};

// Runs `defaults export <lr_domain> -` and reads the XML property list it prints.
// The empty value (found false) when defaults cannot start, exits non-zero, or prints
// something that is not a property list with a dictionary at the top.
LightroomPrefs read_lightroom_prefs(const RunContext& context);

// The parsing half of read_lightroom_prefs, for the XML text defaults printed; `home`
// replaces a leading "~/". Exposed for tests and the fuzzer.
LightroomPrefs parse_lightroom_prefs(std::string_view plist_xml, const fs::path& home);

// Splits and filters the "recentLibraries20" text (already trimmed or not).
std::vector<fs::path> parse_recent_catalogs(std::string_view text, const fs::path& home);

CatalogRef describe_catalog(const fs::path& path);

// {"name", "path", "exists"} in this order; a path that is not UTF-8 shows U+FFFD.
ordered_json catalog_ref_json(const CatalogRef& catalog);

// True exactly when `pgrep -f <pattern>` starts and exits 0; the pattern is
// lightroom_process_pattern(lr_app). Logs nothing.
bool is_lightroom_running(const RunContext& context);

// "[L]ightroom Classic.app/Contents/MacOS" for "Adobe Lightroom Classic": every leading
// "Adobe " removed, "{}.app/Contents/MacOS", first letter or digit bracketed.
std::string lightroom_process_pattern(std::string_view lr_app);

// The text with its first ASCII letter or digit put in brackets ("{}[{}]{}"), so that a
// `pgrep -f` pattern never matches the pgrep process itself; unchanged without one.
std::string bracket_first_alnum(std::string_view text);

}  // namespace sorvane
