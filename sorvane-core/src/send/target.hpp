#pragma once
// Where a send or import delivers: the watched folder in effect, the catalog the photos
// will go into, whether Lightroom Classic is running, and the command's guard.

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/guard.hpp"
#include "foundation/json_output.hpp"
#include "foundation/lightroom.hpp"
#include "foundation/staging.hpp"

namespace sorvane {

namespace fs = std::filesystem;
struct RunContext;
struct Settings;

// The user-facing part of a SendTarget, written under "destination" in the send and
// import reports.
struct Destination {
  fs::path watched_folder;
  std::optional<CatalogRef> catalog;
  bool lightroom_running = false;
  std::string catalog_note;
};

// One per command run. Every write, move and delete of the command goes through `guard`,
// which allows the watched folder.
struct SendTarget {
  fs::path watched_folder;  // the settings' override, else Lightroom's folder; as written
  std::string catalog_note;
  std::optional<CatalogRef> catalog;  // present when Lightroom names a catalog to load
  bool lightroom_running = false;     // asked when the target was built
  Guard guard;
  // The watched folder, opened once (its own name not followed) and checked: every
  // delivery moves, copies, names and flushes relative to it, so the folder checked is
  // the folder written, whatever is renamed in under its path meanwhile.
  OpenFolder watched_dir;
};

// Whether a disagreement between the settings' override and Lightroom's own watched
// folder is ignored (the command's --force).
enum class Force : bool { No = false, Yes = true };

// The "how to turn on Auto Import" text; also the fix the status command shows.
extern const char* const kAutoImportHowTo;

// Works out the target once per command. Throws Error when there is no watched folder,
// when the override and Lightroom disagree and `force` is No (both decided before the
// file system is touched), or when the guard refuses the folder or it cannot be created.
// A missing watched folder is created with its parents ("created watched folder {}" is
// logged) and stays created even when the command fails later.
SendTarget send_target(const RunContext& context, const Settings& settings, Force force);

// Checks the opened watched folder itself against what the guard protects now (a card
// added with protect_root after the target was built included): GuardError Protected when
// it is a protected card folder or inside one, or on a protected card's own volume;
// Error (the support-folder sentence) when it is inside the support folder.
void check_watched_dir(const SendTarget& target, const RunContext& context);

// A copy of the four user-facing fields; never fails.
Destination destination_of(const SendTarget& target);

// {"watched_folder", "catalog" (null or {"name","path","exists"}), "lightroom_running",
// "catalog_note"} in that order. Paths that are not UTF-8 are written with U+FFFD.
ordered_json destination_json(const Destination& destination);

}  // namespace sorvane
