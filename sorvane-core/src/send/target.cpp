#include "send/target.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "foundation/error.hpp"
#include "foundation/log.hpp"
#include "foundation/run_context.hpp"
#include "foundation/settings.hpp"
#include "foundation/text.hpp"
#include "foundation/watched_folder.hpp"

namespace sorvane {

const char* const kAutoImportHowTo =
    "In Lightroom Classic choose File > Auto Import > Auto Import Settings. Click Choose next "
    "to Watched Folder and pick an empty folder (for example a new folder Pictures > Lightroom "
    "Auto Import). Pick the destination and import options, then turn on File > Auto Import > "
    "Enable Auto Import.";

namespace {

constexpr const char* kAppDisplayName = "VEK Kestrune";

bool is_folder(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The support folder holds the staging folder that every run sweeps: photos delivered
// there could be cleared away. A path that does not resolve is left to the guard's refusal.
void refuse_support_folder(const RunContext& context, const fs::path& folder) {
  bool inside = false;
  try {
    inside = path_inside(resolve_path(folder), resolve_path(context.support_dir));
  } catch (const GuardError&) {
  }
  if (inside)
    throw Error(fmt::format(
        "The watched folder {} can't be inside the helper's support folder, where work folders "
        "are cleared away.",
        path_text(folder)));
}

}  // namespace

SendTarget send_target(const RunContext& context, const Settings& settings, Force force) {
  const LightroomPrefs prefs = read_lightroom_prefs(context);
  const WatchedFolderStatus status = watched_folder_status(settings, prefs);
  if (!status.path) {
    throw Error(fmt::format(
        "Lightroom Classic's Auto Import isn't set up yet, so there's nowhere to send photos. {}",
        kAutoImportHowTo));
  }
  const fs::path& folder = *status.path;
  if (status.mismatch && force == Force::No) {
    throw Error(fmt::format(
        "Lightroom is watching {} but {} is set to send to {}. Change one so they match "
        "(Settings > Watched folder), or Lightroom won't see the photos.",
        status.lightroom_path ? path_text(*status.lightroom_path) : std::string(), kAppDisplayName,
        path_text(folder)));
  }

  refuse_support_folder(context, folder);

  if (!is_folder(folder)) {
    Guard creator = Guard::create(context);
    creator.allow_folder(folder);
    creator.ensure_dir(folder);
    append_log(context.log_file, LogLevel::Info,
               fmt::format("created watched folder {}", path_text(folder)));
  }

  Guard guard = Guard::create(context);
  guard.allow_folder(folder);

  std::optional<CatalogRef> catalog;
  std::string note =
      "Going into whichever catalog Lightroom Classic opens next (it hasn't recorded one yet).";
  if (prefs.catalog_to_load) {
    catalog = describe_catalog(*prefs.catalog_to_load);
    note = fmt::format("Going into the Lightroom catalog: {}", catalog->name);
  }
  const bool running = is_lightroom_running(context);
  return SendTarget{folder, std::move(note), std::move(catalog), running, std::move(guard)};
}

Destination destination_of(const SendTarget& target) {
  return Destination{target.watched_folder, target.catalog, target.lightroom_running,
                     target.catalog_note};
}

ordered_json destination_json(const Destination& destination) {
  ordered_json doc;
  doc["watched_folder"] = path_text(destination.watched_folder);
  doc["catalog"] =
      destination.catalog ? catalog_ref_json(*destination.catalog) : ordered_json(nullptr);
  doc["lightroom_running"] = destination.lightroom_running;
  doc["catalog_note"] = destination.catalog_note;
  return doc;
}

}  // namespace sorvane
